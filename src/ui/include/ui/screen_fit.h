#pragma once
// Keeping a window on the screen: a place given in pixels of a large screen
// (the help window's, right of the main window) may lie partly or wholly off a
// small screen, or off any screen once a scale factor enlarges the window;
// the user could then neither see its page nor reach its title bar.
#include <QRect>
#include <QSize>

class QWidget;

namespace tonolad::ui {

// `frame` (the window with its frame) made to fit into `available`: first no
// larger than it, then moved in by as little as needed. A frame already inside
// is returned as it is.
QRect FitOnScreen(const QRect& frame, const QRect& available);

// Applies FitOnScreen to a shown top-level window on its screen's available
// area (without the panels and docks), its frame as the platform reports it.
void KeepOnScreen(QWidget* window);

// Where a frame of `size` goes beside `anchor` (another window's frame) and
// whole on `available`: right of it, else below, left or above it, the first
// of these that the screen holds whole; when none does, the one fitted on the
// screen (FitOnScreen) that covers the least of the anchor.
QRect PlaceBeside(const QRect& anchor, const QSize& size, const QRect& available);

// Moves a top-level window not yet on the screen (at the latest from its show
// event) so that its frame, of `frameSize`, opens beside `anchor`'s frame
// (PlaceBeside on the anchor's screen). Nothing happens while the anchor is
// hidden.
void OpenBeside(QWidget* window, const QWidget* anchor, const QSize& frameSize);

} // namespace tonolad::ui
