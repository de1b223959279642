#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace tonolad::ui {

namespace {

// Stand-ins by width: Liberation Sans has Arial's metrics, close to MS Sans Serif
// at 11 px; the narrow faces keep the tiny Small Fonts captions inside their boxes.
const QStringList kSansSerif = {"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"};
const QStringList kSmallFonts = {"Small Fonts", "Liberation Sans Narrow", "DejaVu Sans Condensed",
                                 "Liberation Sans", "DejaVu Sans"};
const QStringList kArial = {"Arial", "Liberation Sans", "DejaVu Sans"};

// The narrowest a caption is drawn, and the smallest, before it is left to overflow.
constexpr int kNarrowest = 70;
constexpr int kSmallest = 6;

// The text's line as a label lays it out (QLabel sizes itself by this).
QSize TextSize(const QFont& font, const QString& text)
{
    constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    return QFontMetrics(font).boundingRect(QRect(0, 0, 10000, 10000), flags, text).size();
}

bool Fits(const QSize& size, const QSize& room)
{
    return size.width() <= room.width() && size.height() <= room.height();
}

// The first of `families` that the font database knows; the last one otherwise.
QString FirstInstalledFamily(const QStringList& families)
{
    // Qt can list the families only once the application object exists.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families)
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    // With none installed the last name is still returned, and QFont finds a substitute with the
    // help of the style hint; an empty list gives an empty name.
    return families.isEmpty() ? QString() : families.last();
}

QFont Make(const QStringList& families, int pixelSize, bool bold)
{
    QFont font(FirstInstalledFamily(families));
    // Pixels, not points, so the text keeps its size against the layout's boxes whatever the
    // screen's DPI.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

QFont LayoutFont(FontKind kind)
{
    switch (kind) {
    case FontKind::Window:
    case FontKind::Navy: return Make(kSansSerif, 11, false);
    case FontKind::MaroonBold: return Make(kSansSerif, 11, true);
    case FontKind::SmallNavy:
    case FontKind::SmallTeal: return Make(kSmallFonts, 9, false);
    case FontKind::SmallGrey: return Make(kSmallFonts, 8, false);
    case FontKind::ArialNavyBold: return Make(kArial, 13, true);
    }
    // A value without a case above gets the same font as Window.
    return Make(kSansSerif, 11, false);
}

QFont FittedFont(const QFont& font, const QString& text, QSize room)
{
    if (text.isEmpty() || font.pixelSize() <= 0 || Fits(TextSize(font, text), room))
        return font;
    QFont fitted = font;
    for (int size = font.pixelSize(); size >= std::min(kSmallest, font.pixelSize()); --size) {
        fitted.setPixelSize(size);
        fitted.setStretch(QFont::Unstretched);
        const QSize natural = TextSize(fitted, text);
        if (natural.height() > room.height())
            continue;
        // The width goes nearly in proportion to the stretch; the metrics of
        // the stretched face decide (hinting rounds each glyph's advance).
        int stretch = std::clamp(100 * room.width() / std::max(1, natural.width()), kNarrowest, 100);
        for (; stretch >= kNarrowest; --stretch) {
            fitted.setStretch(stretch);
            if (Fits(TextSize(fitted, text), room))
                return fitted;
        }
    }
    return fitted;
}

QColor LayoutFontColour(FontKind kind)
{
    switch (kind) {
    case FontKind::Navy:
    case FontKind::SmallNavy:
    case FontKind::ArialNavyBold: return QColor(0x00, 0x00, 0x80);
    case FontKind::MaroonBold: return QColor(0x80, 0x00, 0x00);
    case FontKind::SmallGrey: return QColor(0x80, 0x80, 0x80);
    case FontKind::SmallTeal: return QColor(0x00, 0x80, 0x80);
    case FontKind::Window: break;
    }
    return QColor(0x00, 0x00, 0x00);
}

} // namespace tonolad::ui
