#pragma once
// The window toolkit's control kinds, as small widgets of our own where Qt has
// no exact match. Each control also carries its layout name as object name.
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

namespace tonolad::ui {

// How assistive tools (a screen reader over AT-SPI) see the controls of our
// own making: the picture buttons as push buttons, mode switches or choices,
// the up-downs as spin boxes with their value and range, the panels as named
// groups, the windows as windows or dialogs, the help page as a document
// (controls_access.cpp); and Qt's fields and lists, whose own sides misname
// them or drop a digit (access_interfaces.h). Qt's other controls (check
// boxes, the progress bar, labels) describe themselves. Makes Qt ask us for
// the accessible side of those controls: once before the application object
// and once after it; every further call does nothing. The controls call it
// when they are made.
void InstallAccessibleControls();

// A push button that does not stay pressed; shows a caption or a centred
// picture whose bottom-left pixel's colour is transparent. A click never takes
// the focus; Tab does, and then Space or Enter presses it.
class SpeedButton : public QWidget {
    Q_OBJECT
public:
    // What the button stands for to assistive tools; its look is the same for all.
    enum class Kind {
        Push,   // does something
        Toggle, // switches a mode on and off (checked: on)
        Choice, // one of a group, as the waveforms of a channel (checked: chosen)
    };

    explicit SpeedButton(QWidget* parent = nullptr);
    void setCaption(const QString& caption);
    QString caption() const;
    // The caption's font: the button's, or a narrower or smaller one when the
    // caption would not fit inside the bevel in it.
    QFont captionFont() const;
    // numGlyphs 2: the picture holds the normal and the disabled image side by side.
    void setGlyph(const QImage& picture, int numGlyphs = 1);
    QImage glyph() const;
    // Loads the glyph from a bitmap file; false when it cannot be read.
    bool loadGlyph(const QString& fileName);
    void setHint(const QString& hint) { setToolTip(hint); }
    QString hint() const { return toolTip(); }

    // What a click does, for the keyboard, shortcuts and assistive tools:
    // clicked, when the button is enabled and on the screen.
    void click();
    // Held down by the mouse (inside) or by Space.
    bool isDown() const { return down_ && pressedInside_; }

    void setKind(Kind kind) { kind_ = kind; }
    Kind kind() const { return kind_; }
    // Set by the window as its state changes (not by a click); assistive tools
    // are told of every change.
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }
signals:
    void clicked();
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void changeEvent(QEvent*) override;
private:
    QString caption_;
    QImage glyph_;
    int numGlyphs_ = 1;
    bool down_ = false;
    bool pressedInside_ = false;
    bool downByKey_ = false; // down_ came from Space, not from the mouse
    Kind kind_ = Kind::Push;
    bool checked_ = false;
    QImage normalImage_, disabledImage_; // with the transparent colour made transparent
};

enum class UpDownButton { Up, Down };

// Two arrow buttons not attached to a field: range, position, increment, no wrap.
// clicked fires only when an arrow has changed the position; setting position or
// increment by program fires nothing. A click never takes the focus; Tab does,
// and then the Up and Down keys are its arrows.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);
    void setRange(int min, int max);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    void setPosition(int position); // no signal
    int position() const { return position_; }
    void setIncrement(int increment); // no signal
    int increment() const { return increment_; }
    // What a click on an arrow does (also used by tests).
    void step(UpDownButton button);
    // What a click does that lands on `position` (kept in the range): an
    // assistive tool sets a value this way. Fires clicked, with the arrow of
    // its direction, when the position changes.
    void moveTo(int position);

    // The value each position stands for, as assistive tools are told it (a
    // step selector's position 0..3 stands for a step of 1..1000 Hz); empty:
    // the position itself.
    void setShownValues(const QList<int>& values) { shownValues_ = values; }
    int shownValue(int position) const;
    // The position whose shown value lies nearest to `value`.
    int positionShowing(double value) const;
signals:
    void clicked(tonolad::ui::UpDownButton button);
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
private:
    void PositionChanged();
    int min_ = 0, max_ = 100, position_ = 0, increment_ = 1;
    QList<int> shownValues_;
    int pressedArrow_ = -1; // 0 upper, 1 lower, -1 none: only for the pressed look
};

// A box without caption. A change made by the program runs its click handler as
// a click does: clicked fires on every change of the checked state.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent = nullptr);
signals:
    void stateClicked();
};

// One-line text field; onKeyPress sees Enter (13), Esc (27) and typed characters
// and may consume them by setting the key to 0.
class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent = nullptr);
    std::function<void(char16_t& key)> onKeyPress;
    // From now on a text wider than the field is drawn in a narrower or
    // smaller font than the field's as it is now (FittedFont), so that it
    // shows whole instead of scrolled.
    void fitTextInside();
protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
private:
    void FitText();
    std::optional<QFont> designFont_; // the font texts are fitted from; none: not fitted
};

enum class Bevel { LoweredRaised, Raised };

class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr, Bevel bevel = Bevel::LoweredRaised);
protected:
    void paintEvent(QPaintEvent*) override;
private:
    Bevel bevel_;
};

class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(QWidget* parent = nullptr);
};

// A filled rectangle, outline and fill in one colour.
class Bar : public QWidget {
    Q_OBJECT
public:
    explicit Bar(QWidget* parent, const QColor& colour);
    QColor colour() const { return colour_; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QColor colour_;
};

// Static text that sizes itself to its text.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);
    void setCaption(const QString& caption);
    QString caption() const { return text(); }
    // How far the text may reach from the label's top-left corner; a caption
    // that does not fit in the label's font (as it is now) is drawn in a
    // narrower or smaller one (FittedFont). Unset: any text in that font.
    void setRoom(QSize room);
private:
    QSize room_;       // invalid: no room set
    QFont designFont_; // the font captions are fitted from
};

// A bar of blocks, 0..100, no percent text; values outside the range are shown
// at its ends.
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);
    void setPosition(int position);
    int position() const { return value(); }
protected:
    void paintEvent(QPaintEvent*) override;
};

// Shows a picture unscaled from its top-left corner.
class Picture : public QLabel {
    Q_OBJECT
public:
    explicit Picture(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
};

} // namespace tonolad::ui
