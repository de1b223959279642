// The window's control kinds. They draw themselves in the flat, bevelled look of
// the layout rather than in the desktop style, so that places and sizes fixed in
// pixels show the same everywhere.
#include "ui/controls.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "ui/fonts.h"

namespace tonolad::ui {

namespace {

const QColor kHighlight(0xFF, 0xFF, 0xFF);
const QColor kShadow(0x80, 0x80, 0x80);
const QColor kDarkShadow(0x00, 0x00, 0x00);

// One-pixel bevel: `light` on the top and left edges, `dark` on the bottom and right.
void DrawBevel(QPainter& p, const QRect& r, const QColor& light, const QColor& dark)
{
    p.setPen(light);
    p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
    p.setPen(dark);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

// A push button's face: raised with a black outer shadow, or sunken when held.
void DrawButtonFace(QPainter& p, const QRect& r, const QColor& face, bool sunken)
{
    p.fillRect(r, face);
    if (sunken) {
        DrawBevel(p, r, kDarkShadow, kHighlight);
        DrawBevel(p, r.adjusted(1, 1, -1, -1), kShadow, face);
    } else {
        DrawBevel(p, r, kHighlight, kDarkShadow);
        DrawBevel(p, r.adjusted(1, 1, -1, -1), face, kShadow);
    }
}

// The picture with every pixel of its transparent colour made transparent.
QImage WithTransparency(const QImage& picture, QRgb transparent)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    transparent |= 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xFF000000u) == transparent) line[x] = 0;
    }
    return image;
}

// The greyed look of a picture that has no disabled image of its own: its shape
// embossed in white and grey.
QImage Greyed(const QImage& image)
{
    QImage out(image.width() + 1, image.height() + 1, QImage::Format_ARGB32);
    out.fill(0);
    for (int pass = 0; pass < 2; ++pass) {
        const QRgb colour = pass == 0 ? kHighlight.rgb() : kShadow.rgb();
        const int offset = pass == 0 ? 1 : 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                // Light pixels vanish in the greyed look, dark ones carry the shape.
                if (qAlpha(c) != 0 && qGray(c) < 0xC0) out.setPixel(x + offset, y + offset, colour);
            }
    }
    return out;
}

// The keyboard focus: a dotted rectangle of alternate black pixels inside the
// control, drawn over its face, so that the picture stays as it is otherwise.
void DrawFocusMark(QPainter& p, const QRect& r)
{
    const int inset = std::min(r.width(), r.height()) >= 20 ? 3 : 2;
    QPen pen(kDarkShadow);
    pen.setWidth(0);
    pen.setDashPattern({1, 1});
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(inset, inset, -inset - 1, -inset - 1));
    p.restore();
}

bool IsEnterKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void DrawGreyedText(QPainter& p, const QRect& r, int flags, const QString& text)
{
    p.setPen(kHighlight);
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(kShadow);
    p.drawText(r, flags, text);
}

} // namespace

// ---------------------------------------------------------------- SpeedButton

SpeedButton::SpeedButton(QWidget* parent) : QWidget(parent)
{
    // Tab reaches it, a click leaves the focus where it is (in an open field, say).
    setFocusPolicy(Qt::TabFocus);
    InstallAccessibleControls();
}

void SpeedButton::click()
{
    if (isEnabled() && isVisible())
        emit clicked();
}

void SpeedButton::setChecked(bool checked)
{
    if (checked == checked_)
        return;
    checked_ = checked;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void SpeedButton::setCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

QString SpeedButton::caption() const
{
    return caption_;
}

QFont SpeedButton::captionFont() const
{
    return FittedFont(font(), caption_, size() - QSize(4, 2));
}

void SpeedButton::setGlyph(const QImage& picture, int numGlyphs)
{
    glyph_ = picture;
    numGlyphs_ = std::max(1, numGlyphs);
    normalImage_ = QImage();
    disabledImage_ = QImage();
    if (!picture.isNull()) {
        const QImage transparent = WithTransparency(picture, picture.pixel(0, picture.height() - 1));
        const int width = picture.width() / numGlyphs_;
        normalImage_ = transparent.copy(0, 0, width, picture.height());
        disabledImage_ = numGlyphs_ >= 2 ? transparent.copy(width, 0, width, picture.height())
                                         : Greyed(normalImage_);
    }
    update();
}

QImage SpeedButton::glyph() const
{
    return glyph_;
}

bool SpeedButton::loadGlyph(const QString& fileName)
{
    QImage picture;
    if (!picture.load(fileName)) return false;
    setGlyph(picture, numGlyphs_);
    return true;
}

void SpeedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool sunken = down_ && pressedInside_;
    DrawButtonFace(p, rect(), palette().color(QPalette::Button), sunken);

    const QImage& image = isEnabled() ? normalImage_ : disabledImage_;
    const int shift = sunken ? 1 : 0;
    p.setFont(captionFont());
    const QFontMetrics metrics(p.font());
    const int textWidth = caption_.isEmpty() ? 0 : metrics.horizontalAdvance(caption_);
    const int gap = (!image.isNull() && textWidth > 0) ? 4 : 0;
    const int contentWidth = (image.isNull() ? 0 : image.width()) + gap + textWidth;
    int x = (width() - contentWidth) / 2 + shift;
    if (!image.isNull()) {
        p.drawImage(x, (height() - image.height()) / 2 + shift, image);
        x += image.width() + gap;
    }
    if (textWidth > 0) {
        const QRect textRect(x, shift, textWidth + 1, height());
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        if (isEnabled()) {
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(textRect, flags, caption_);
        } else {
            DrawGreyedText(p, textRect, flags, caption_);
        }
    }
    if (hasFocus())
        DrawFocusMark(p, rect());
}

void SpeedButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    down_ = true;
    pressedInside_ = true;
    downByKey_ = false;
    update();
}

void SpeedButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!down_) return;
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != pressedInside_) {
        pressedInside_ = inside;
        update();
    }
}

void SpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !down_ || downByKey_) return;
    const bool inside = rect().contains(event->position().toPoint());
    down_ = false;
    pressedInside_ = false;
    update();
    // The button springs back before its handler runs; it never stays pressed.
    if (inside && isEnabled()) emit clicked();
}

// Space as a push button takes it: down while held, the click when let go;
// Enter clicks at once.
void SpeedButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat() && !down_) {
            down_ = true;
            pressedInside_ = true;
            downByKey_ = true;
            update();
        }
        event->accept();
    } else if (IsEnterKey(event) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void SpeedButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && down_ && downByKey_) {
        down_ = false;
        pressedInside_ = false;
        downByKey_ = false;
        update();
        click();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void SpeedButton::focusOutEvent(QFocusEvent* event)
{
    // Space held while the focus moved on: no click.
    if (downByKey_) {
        down_ = false;
        pressedInside_ = false;
        downByKey_ = false;
    }
    QWidget::focusOutEvent(event);
}

void SpeedButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        down_ = false;
        pressedInside_ = false;
        downByKey_ = false;
        update();
    }
    QWidget::changeEvent(event);
}

// --------------------------------------------------------------------- UpDown

UpDown::UpDown(QWidget* parent) : QWidget(parent)
{
    // Not attached to a field: clicking it leaves the focus where it is, Tab reaches it.
    setFocusPolicy(Qt::TabFocus);
    InstallAccessibleControls();
}

void UpDown::setRange(int min, int max)
{
    min_ = min;
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
    update();
}

void UpDown::setPosition(int position)
{
    const int next = std::clamp(position, min_, max_);
    if (next == position_)
        return;
    position_ = next;
    PositionChanged();
}

void UpDown::setIncrement(int increment)
{
    increment_ = increment;
}

void UpDown::step(UpDownButton button)
{
    // 64-bit sum: a large increment must not wrap around.
    const long long delta = button == UpDownButton::Up ? increment_ : -static_cast<long long>(increment_);
    const int next = static_cast<int>(std::clamp<long long>(position_ + delta, min_, max_));
    if (next == position_) return;
    position_ = next;
    PositionChanged();
    emit clicked(button);
}

void UpDown::moveTo(int position)
{
    const int next = std::clamp(position, min_, max_);
    if (next == position_)
        return;
    const UpDownButton button = next > position_ ? UpDownButton::Up : UpDownButton::Down;
    position_ = next;
    PositionChanged();
    emit clicked(button);
}

int UpDown::shownValue(int position) const
{
    return position >= 0 && position < shownValues_.size() ? shownValues_[position] : position;
}

int UpDown::positionShowing(double value) const
{
    if (shownValues_.isEmpty()) {
        if (!(value >= min_)) // NaN too
            return min_;
        if (value >= max_)
            return max_;
        return static_cast<int>(std::nearbyint(value)); // ties to even, as everywhere here
    }
    int best = min_;
    for (int position = min_; position <= max_; ++position)
        if (std::abs(shownValue(position) - value) < std::abs(shownValue(best) - value))
            best = position;
    return best;
}

void UpDown::PositionChanged()
{
    update();
    QAccessibleValueChangeEvent event(this, shownValue(position_));
    QAccessible::updateAccessibility(&event);
}

void UpDown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor face = palette().color(QPalette::Button);
    const int half = height() / 2;
    const QRect arrows[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    const QColor arrowColour = isEnabled() ? QColor(Qt::black) : kShadow;
    for (int i = 0; i < 2; ++i) {
        const QRect& r = arrows[i];
        const bool sunken = pressedArrow_ == i;
        DrawButtonFace(p, r, face, sunken);
        // A small solid triangle in the middle of the arrow button.
        const int cx = r.left() + (r.width() - 1) / 2 + (sunken ? 1 : 0);
        const int cy = r.top() + (r.height() - 1) / 2 + (sunken ? 1 : 0);
        p.setPen(arrowColour);
        for (int row = 0; row < 3; ++row) {
            const int y = i == 0 ? cy - 1 + row : cy + 1 - row;
            p.drawLine(cx - row, y, cx + row, y);
        }
    }
    if (hasFocus())
        DrawFocusMark(p, rect());
}

void UpDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const bool upper = event->position().y() < height() / 2;
    pressedArrow_ = upper ? 0 : 1;
    update();
    step(upper ? UpDownButton::Up : UpDownButton::Down);
}

void UpDown::mouseReleaseEvent(QMouseEvent*)
{
    pressedArrow_ = -1;
    update();
}

// Up and Down are the arrows, held down as long as the key is, repeating as a
// held key repeats.
void UpDown::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const bool upper = event->key() == Qt::Key_Up;
        pressedArrow_ = upper ? 0 : 1;
        update();
        step(upper ? UpDownButton::Up : UpDownButton::Down);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpDown::keyReleaseEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && !event->isAutoRepeat()) {
        pressedArrow_ = -1;
        update();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// ------------------------------------------------------------------- CheckBox

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent)
{
    // Any change of the state, by the user or by the program, is a click.
    connect(this, &QCheckBox::toggled, this, [this] { emit stateClicked(); });
}

// ----------------------------------------------------------------------- Edit

Edit::Edit(QWidget* parent) : QLineEdit(parent)
{
    // A sunken two-pixel border of our own: the style's frame leaves too little
    // room for the text in the narrow fields of the layout.
    setFrame(false);
    setTextMargins(1, 1, 0, 1);
    setAutoFillBackground(true);
    // A closed field still shows the value last entered: grey, but readable.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, kShadow);
    setPalette(palette);
}

void Edit::fitTextInside()
{
    if (!designFont_)
        connect(this, &QLineEdit::textChanged, this, &Edit::FitText);
    designFont_ = font();
    FitText();
}

void Edit::FitText()
{
    if (!designFont_)
        return;
    // QLineEdit keeps 2 pixels free on each side of the text and scrolls as
    // soon as the cursor behind the last character would touch the right one.
    constexpr int kLineEditMargin = 2;
    const QMargins margins = textMargins();
    const QSize room(contentsRect().width() - margins.left() - margins.right() - 2 * kLineEditMargin - 1,
                     contentsRect().height() - margins.top() - margins.bottom());
    setFont(FittedFont(*designFont_, text(), room));
}

void Edit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    FitText();
}

void Edit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter p(this);
    DrawBevel(p, rect(), kShadow, kHighlight);
    DrawBevel(p, rect().adjusted(1, 1, -1, -1), kDarkShadow, palette().color(QPalette::Button));
}

void Edit::keyPressEvent(QKeyEvent* event)
{
    char16_t key = 0;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        key = 13;
    else if (event->key() == Qt::Key_Escape)
        key = 27;
    else if (!event->text().isEmpty())
        key = event->text().at(0).unicode();

    if (key != 0 && onKeyPress) {
        const char16_t original = key;
        onKeyPress(key);
        if (key == 0) {
            event->accept();
            return;
        }
        if (key != original) {
            QKeyEvent replaced(event->type(), 0, event->modifiers(), QString(QChar(key)));
            QLineEdit::keyPressEvent(&replaced);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------- Panel

Panel::Panel(QWidget* parent, Bevel bevel) : QFrame(parent), bevel_(bevel)
{
    setFrameStyle(QFrame::NoFrame);
    InstallAccessibleControls();
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    if (bevel_ == Bevel::LoweredRaised) {
        DrawBevel(p, r, kShadow, kHighlight);
        DrawBevel(p, r.adjusted(1, 1, -1, -1), kHighlight, kShadow);
    } else {
        DrawBevel(p, r, kHighlight, kShadow);
    }
}

// ------------------------------------------------------------------- GroupBox

GroupBox::GroupBox(QWidget* parent) : QGroupBox(parent)
{
    setTitle(QString());
    setFlat(false);
}

// ------------------------------------------------------------------------ Bar

Bar::Bar(QWidget* parent, const QColor& colour) : QWidget(parent), colour_(colour)
{
    InstallAccessibleControls();
}

void Bar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), colour_);
}

// ---------------------------------------------------------------------- Label

Label::Label(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(0);
    setIndent(0);
    setTextFormat(Qt::PlainText);
}

void Label::setCaption(const QString& caption)
{
    setText(caption);
    if (room_.isValid())
        setFont(FittedFont(designFont_, caption, room_));
    adjustSize();
}

void Label::setRoom(QSize room)
{
    room_ = room;
    designFont_ = font();
    setCaption(text());
}

// ---------------------------------------------------------------- ProgressBar

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setOrientation(Qt::Horizontal);
}

void ProgressBar::setPosition(int position)
{
    setValue(std::clamp(position, minimum(), maximum()));
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Button));
    DrawBevel(p, r, kShadow, kHighlight);

    // Blocks of two thirds of the inner height with a gap of two pixels, as many
    // as the share of the range reached covers.
    const QRect inner = r.adjusted(2, 2, -2, -2);
    const int span = maximum() - minimum();
    if (inner.width() <= 0 || inner.height() <= 0 || span <= 0) return;
    const int filled = static_cast<int>(static_cast<long long>(value() - minimum()) * inner.width() / span);
    const int block = std::max(2, inner.height() * 2 / 3);
    const QColor colour = palette().color(QPalette::Highlight);
    for (int x = 0; x < filled; x += block + 2) {
        const int w = std::min(block, inner.width() - x);
        p.fillRect(inner.left() + x, inner.top(), w, inner.height(), colour);
    }
}

// -------------------------------------------------------------------- Picture

Picture::Picture(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
    setMargin(0);
}

void Picture::setPicture(const QImage& picture)
{
    setPixmap(QPixmap::fromImage(picture));
}

} // namespace tonolad::ui
