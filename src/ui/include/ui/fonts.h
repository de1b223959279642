#pragma once
// The window's fonts. The faces of the layout (MS Sans Serif, Small Fonts, Arial)
// are rarely installed on Linux; each is stood in for by the first installed face
// of a list with like metrics, at the same pixel height.
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

namespace tonolad::ui {

enum class FontKind {
    Window,        // MS Sans Serif 11 px, the window's own font
    Navy,          // MS Sans Serif 11 px, navy
    MaroonBold,    // MS Sans Serif 11 px bold, maroon
    SmallNavy,     // Small Fonts 9 px, navy
    ArialNavyBold, // Arial 13 px bold, navy
    SmallGrey,     // Small Fonts 8 px, grey
    SmallTeal,     // Small Fonts 9 px, teal
};

QFont LayoutFont(FontKind kind);
// The colour the text of a font of this kind is drawn in.
QColor LayoutFontColour(FontKind kind);

// `font` as it must be for `text` to fit in `room` on one line: itself when
// the text fits, else narrower (down to 70 %), then a pixel smaller and so on.
// The places of the layout are for the faces it names; a wider stand-in (DejaVu
// Sans where Liberation is missing) would run a caption into its neighbour.
QFont FittedFont(const QFont& font, const QString& text, QSize room);

} // namespace tonolad::ui
