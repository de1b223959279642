#pragma once
// The program's message boxes, all titled "Тонолад". Tests replace the boxes by
// a recorder so nothing modal blocks them.
#include <QString>
#include <functional>

namespace tonolad::ui {

// The message as the error box shows it: "." added when the last character sorts after ".".
QString ErrorBoxText(const QString& message);

// The standard error box: error icon, one OK. A detail (where the problem
// is: "Файл настроек: /home/u/tonolad.dat, строка 1") goes on a line of its
// own under the message, which stays as it is.
void ShowErrorBox(const QString& message, const QString& detail = QString());
// A plain message box with one OK (e.g. "Ошибка аудиоустройства").
void ShowMessage(const QString& text);
// A Yes/No question; true for Yes. When the program ends while it is asked,
// answerAtEnd is the answer.
bool AskYesNo(const QString& text, bool answerAtEnd = false);

// The program ends (a termination signal): every box open now is closed as by
// its answer for an end (OK; a question's answerAtEnd), and every box asked
// for from now on is not shown and answers so at once. Each such box's text
// goes to standard error, where a session keeps it, as nobody will read it on
// the screen. Window thread only.
void EndEveryBox();
// Whether EndEveryBox was called.
bool BoxesEnded();
// How many boxes are open now, one inside another's loop or not.
int OpenBoxes();

struct MessageBoxRecorder {
    std::function<void(const QString& kind, const QString& text)> onBox; // kind: "error", "message", "question"
    bool answerYes = false;
};
// Installs a recorder instead of real boxes (nullptr restores the real ones).
void SetMessageBoxRecorder(MessageBoxRecorder* recorder);

} // namespace tonolad::ui
