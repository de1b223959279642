#pragma once
// What a window announces to a screen reader without showing it: a line it
// speaks as a notification the moment it is given (a result after Enter, a
// message), whether or not the keyboard is near where the window shows it.
// The widget is never shown; a sighted user sees the window as it was.
#include <QString>
#include <QWidget>

namespace tonolad::ui {

class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent);
    // Spoken now, and its name until the next.
    void Announce(const QString& text);
};

} // namespace tonolad::ui
