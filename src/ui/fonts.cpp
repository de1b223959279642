/*
 * Maps each font kind of the layout to a font and a colour. The font comes from a list of families
 * in order of preference, of which the first one installed is taken.
 */
#include "ui/fonts.h"

#include <QFontDatabase>

namespace tonolad::ui {

namespace {

// Stand-ins by width: Liberation Sans has Arial's metrics, close to MS Sans Serif
// at 11 px; the narrow faces keep the tiny Small Fonts captions inside their boxes.
const QStringList kSansSerif = {"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"};
const QStringList kSmallFonts = {"Small Fonts", "Liberation Sans Narrow", "DejaVu Sans Condensed",
                                 "Liberation Sans", "DejaVu Sans"};
const QStringList kArial = {"Arial", "Liberation Sans", "DejaVu Sans"};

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
