#pragma once
// The help window: shows the help page beside the program.
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace tonolad::ui {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    QTextBrowser* WebBrowser1;
};

// The program's help window (created hidden by the main routine, or on first use).
TForm2* Form2();
void SetForm2(TForm2* form);

// Loads StartDir + "/help/tonola.htm" afresh (the built-in copy when no page is
// readable there), shows the help window and gives the focus back to `mainWindow`.
void ShowHelp(QWidget* mainWindow);

} // namespace tonolad::ui
