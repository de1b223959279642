#include "ui/message_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <utility>

#include "ui/event_nesting.h"

namespace tonolad::ui {

namespace {

MessageBoxRecorder* recorder = nullptr;

const QString kTitle = QStringLiteral("Тонолад");

// The window speaks Russian whatever the user's locale, and Qt's own texts of
// the standard buttons would follow the locale (or stay English when its
// translations are not installed): the buttons are named here.
void NameButtonsInRussian(QMessageBox& box)
{
    const std::pair<QMessageBox::StandardButton, QString> names[] = {
        {QMessageBox::Ok, QStringLiteral("OK")},
        {QMessageBox::Yes, QStringLiteral("&Да")},
        {QMessageBox::No, QStringLiteral("&Нет")},
    };
    for (const auto& [which, text] : names)
        if (QAbstractButton* button = box.button(which))
            button->setText(text);
}

int Run(QMessageBox& box)
{
    NameButtonsInRussian(box);
    ModalLoopScope modal;
    return box.exec();
}

} // namespace

QString ErrorBoxText(const QString& message)
{
    // The error box ends a message with "." unless its last character already
    // sorts at or before "." (so "…." or "…," stay as they are).
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message, const QString& detail)
{
    QString text = ErrorBoxText(message);
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    if (recorder) {
        if (recorder->onBox)
            recorder->onBox(QStringLiteral("error"), text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, kTitle, text, QMessageBox::Ok);
    Run(box);
}

void ShowMessage(const QString& text)
{
    if (recorder) {
        if (recorder->onBox)
            recorder->onBox(QStringLiteral("message"), text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok);
    Run(box);
}

bool AskYesNo(const QString& text)
{
    if (recorder) {
        if (recorder->onBox)
            recorder->onBox(QStringLiteral("question"), text);
        return recorder->answerYes;
    }
    QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return Run(box) == QMessageBox::Yes;
}

void SetMessageBoxRecorder(MessageBoxRecorder* newRecorder)
{
    recorder = newRecorder;
}

} // namespace tonolad::ui
