#pragma once
// The help window: shows the help page beside the program, else the installed
// one, else the copy built into the program.
#include <QPointer>
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace tonolad::ui {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // With a parent the help window is still a window of its own, but it ends
    // with its parent, so it never keeps the program alive.
    explicit TForm2(QWidget* parent = nullptr);
    QTextBrowser* WebBrowser1;

    // Loads the page at `path` afresh; when it cannot be read, the installed
    // page, else the built-in copy. True when the page came from `path`.
    bool LoadPage(const QString& path);

    // The keyboard comes to the page, at its start; Esc or closing the window
    // gives it back to `from` (the control that had it), if it still exists.
    void TakeKeyboard(QWidget* from);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The first show: the layout's outer size, once the frame is known.
    void FitOuterSize();
    bool placedByFrame_ = false;
    QPointer<QWidget> returnTo_; // where the keyboard goes back to from the help
};

// The program's help window, created hidden by the main routine (SetForm2); when
// none was set, ShowHelp creates one as a window of the main window on first use.
// Form2() is null before that, and again once the window has been destroyed.
TForm2* Form2();
void SetForm2(TForm2* form);

// StartDir + "/help/tonola.htm", as it stands: no separator is added or removed.
QString HelpPagePath();

// The built-in copy of the help page, shown when the page beside the program is missing.
inline constexpr const char* kBuiltInHelpPage = ":/help/tonola.htm";

// Loads StartDir + "/help/tonola.htm" afresh (the installed page, else the
// built-in copy, when no page is readable there), shows the help window and
// gives the focus back to `mainWindow`. With a screen reader (assistive tools
// listening) the help window takes the keyboard instead, to be read at once;
// Esc gives it back.
void ShowHelp(QWidget* mainWindow);

} // namespace tonolad::ui
