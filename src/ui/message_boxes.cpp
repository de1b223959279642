#include "ui/message_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QVector>
#include <cstdio>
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

bool ending = false;

struct OpenBox {
    QPointer<QMessageBox> box;
    int answerAtEnd;
};
// The boxes whose loops run, the innermost last.
QVector<OpenBox> openBoxes;

// A box nobody will answer, on standard error: its text, and for a question
// the answer taken.
void TellOnStandardError(const QMessageBox& box, int answer)
{
    QString line = box.text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (box.buttons().size() > 1)
        if (const QAbstractButton* taken = box.button(static_cast<QMessageBox::StandardButton>(answer)))
            line += QLatin1Char(' ') + QString(taken->text()).remove(QLatin1Char('&'));
    std::fprintf(stderr, "tonolad: %s\n", line.toLocal8Bit().constData());
}

// The box's answer; answerAtEnd when the program ends before or while it is open.
int Run(QMessageBox& box, int answerAtEnd)
{
    NameButtonsInRussian(box);
    if (ending) {
        TellOnStandardError(box, answerAtEnd);
        return answerAtEnd;
    }
    ModalLoopScope modal;
    openBoxes.append({&box, answerAtEnd});
    const int answer = box.exec();
    openBoxes.removeLast();
    return ending ? answerAtEnd : answer;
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
    Run(box, QMessageBox::Ok);
}

void ShowMessage(const QString& text)
{
    if (recorder) {
        if (recorder->onBox)
            recorder->onBox(QStringLiteral("message"), text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok);
    Run(box, QMessageBox::Ok);
}

bool AskYesNo(const QString& text, bool answerAtEnd)
{
    if (recorder) {
        if (recorder->onBox)
            recorder->onBox(QStringLiteral("question"), text);
        return recorder->answerYes;
    }
    QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return Run(box, answerAtEnd ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

void EndEveryBox()
{
    if (ending)
        return;
    ending = true;
    // Each loop ends once control is back in it; the innermost first.
    for (qsizetype i = openBoxes.size() - 1; i >= 0; --i)
        if (QMessageBox* box = openBoxes[i].box) {
            TellOnStandardError(*box, openBoxes[i].answerAtEnd);
            box->done(openBoxes[i].answerAtEnd);
        }
}

bool BoxesEnded()
{
    return ending;
}

int OpenBoxes()
{
    return static_cast<int>(openBoxes.size());
}

void SetMessageBoxRecorder(MessageBoxRecorder* newRecorder)
{
    recorder = newRecorder;
}

} // namespace tonolad::ui
