/*
 * Reports a sound device failure: the text is fetched and shown in the receiver's thread, not in
 * the caller's.
 */
#include "ui/device_stopped.h"

#include <QMetaObject>
#include <cstdio>

#include "engine/generator_lifecycle.h"
#include "ui/message_boxes.h"

namespace tonolad::ui {

QString DeviceStoppedText(const QString& reason)
{
    return QStringLiteral("Аудиоустройство перестало воспроизводить звук (%1). "
                          "Кнопка «Перезапуск генератора» запускает генератор снова")
        .arg(reason);
}

void PostDeviceStopped(QObject* receiver)
{
    // Queued, so the caller returns at once and never waits for the box; Qt drops the call if the
    // receiver is destroyed first.
    QMetaObject::invokeMethod(
        receiver,
        [] {
            const std::string failure = TakeGeneratorFailure();
            if (failure.empty())
                return;
            std::fprintf(stderr, "tonolad: the sound device stopped: %s\n", failure.c_str());
            ShowErrorBox(DeviceStoppedText(QString::fromStdString(failure)));
        },
        Qt::QueuedConnection);
}

} // namespace tonolad::ui
