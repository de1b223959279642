/*
 * Carries a stop or a return of the sound device from the generator to the user, as an error box,
 * a window title, a spoken announcement and a line on standard error. The two Post functions only
 * queue work; the queued part takes the news itself and ends quietly if there is none. The window
 * title doubles as the state: later steps compare it with the two sound titles before they reset
 * it.
 */
#include "ui/device_stopped.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "announcer.h"
#include "engine/generator_lifecycle.h"
#include "engine/output_devices.h"
#include "ui/message_boxes.h"

namespace tonolad::ui {

namespace {

const QString kPlainTitle = QStringLiteral("Тонолад");

// A title that changes is not spoken by a screen reader unless the window has
// the focus, and the user may be anywhere: the news is also announced.
void Announce(QWidget* window, const QString& text)
{
    // The announcer is made on the first news and found by its object name afterwards; the window,
    // as its parent, deletes it.
    auto* announcer = window->findChild<Announcer*>(QStringLiteral("deviceNews"), Qt::FindDirectChildrenOnly);
    if (announcer == nullptr) {
        announcer = new Announcer(window);
        announcer->setObjectName(QStringLiteral("deviceNews"));
    }
    announcer->Announce(text);
}

} // namespace

QString DeviceStoppedText(const QString& reason)
{
    return QStringLiteral("Аудиоустройство перестало воспроизводить звук (%1). "
                          "Кнопка «Перезапуск генератора» запускает генератор снова")
        .arg(reason);
}

void PostDeviceStopped(QObject* receiver)
{
    // Queued, the call runs in the receiver's own thread, where widgets may be touched, and is
    // dropped if the receiver is destroyed first, so the captured pointer holds.
    QMetaObject::invokeMethod(
        receiver,
        [receiver] {
            const std::string failure = TakeGeneratorFailure();
            if (failure.empty())
                return;
            std::fprintf(stderr, "tonolad: the sound device stopped: %s\n", failure.c_str());
            // A receiver that is no widget has no title to reset but still gets the box.
            if (auto* window = qobject_cast<QWidget*>(receiver))
                ClearSoundTitle(window);
            ShowErrorBox(DeviceStoppedText(QString::fromStdString(failure)));
        },
        Qt::QueuedConnection);
}

QString SoundAwayTitle()
{
    return QStringLiteral("Тонолад — нет звука: ожидание аудиоустройства…");
}

QString SoundAwayAnnouncement()
{
    return QStringLiteral("Нет звука: аудиоустройство перестало воспроизводить звук. "
                          "Программа ждёт его и продолжит сама.");
}

QString SoundBackAnnouncement()
{
    return QStringLiteral("Звук восстановлен.");
}

QString SoundBackTitle()
{
    return QStringLiteral("Тонолад — звук восстановлен");
}

void PostDeviceNews(QWidget* window)
{
    QMetaObject::invokeMethod(
        window,
        [window] {
            const DeviceNews news = TakeGeneratorDeviceNews();
            if (news.kind == DeviceNews::Kind::None)
                return;
            const std::string device = OutputDevice();
            if (news.kind == DeviceNews::Kind::Lost) {
                std::fprintf(stderr, "%s\n", DeviceLostLine(device, news.reason).c_str());
                window->setWindowTitle(SoundAwayTitle());
                Announce(window, SoundAwayAnnouncement());
                return;
            }
            std::fprintf(stderr, "%s\n", DeviceBackLine(device).c_str());
            window->setWindowTitle(SoundBackTitle());
            Announce(window, SoundBackAnnouncement());
            // The window as context cancels the timer if it is destroyed. If the device is lost
            // again during the wait, the title differs and stays.
            QTimer::singleShot(kSoundBackTitleMs, window, [window] {
                if (window->windowTitle() == SoundBackTitle())
                    window->setWindowTitle(kPlainTitle);
            });
        },
        Qt::QueuedConnection);
}

void ClearSoundTitle(QWidget* window)
{
    // Any other title is left alone.
    if (window->windowTitle() == SoundAwayTitle() || window->windowTitle() == SoundBackTitle())
        window->setWindowTitle(kPlainTitle);
}

} // namespace tonolad::ui
