#include "ui/message_boxes.h"

#include <QMessageBox>

#include "ui/handler_guard.h"

namespace tonolad::ui {

namespace {

MessageBoxRecorder* recorder = nullptr;

const QString kTitle = QStringLiteral("Тонолад");

} // namespace

QString ErrorBoxText(const QString& message)
{
    // The error box ends a message with "." unless its last character already
    // sorts at or before "." (so "…." or "…," stay as they are).
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message)
{
    const QString text = ErrorBoxText(message);
    if (recorder) {
        if (recorder->onBox)
            recorder->onBox(QStringLiteral("error"), text);
        return;
    }
    ModalLoopScope modal;
    QMessageBox box(QMessageBox::Critical, kTitle, text, QMessageBox::Ok);
    box.exec();
}

void ShowMessage(const QString& text)
{
    if (recorder) {
        if (recorder->onBox)
            recorder->onBox(QStringLiteral("message"), text);
        return;
    }
    ModalLoopScope modal;
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok);
    box.exec();
}

bool AskYesNo(const QString& text)
{
    if (recorder) {
        if (recorder->onBox)
            recorder->onBox(QStringLiteral("question"), text);
        return recorder->answerYes;
    }
    ModalLoopScope modal;
    QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SetMessageBoxRecorder(MessageBoxRecorder* newRecorder)
{
    recorder = newRecorder;
}

} // namespace tonolad::ui
