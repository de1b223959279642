#pragma once
// Keeping a window on the screen: a place given in pixels of a large screen
// (the help window's, right of the main window) may lie partly or wholly off a
// small screen, or off any screen once a scale factor enlarges the window;
// the user could then neither see its page nor reach its title bar.
#include <QRect>

class QWidget;

namespace tonolad::ui {

// `frame` (the window with its frame) made to fit into `available`: first no
// larger than it, then moved in by as little as needed. A frame already inside
// is returned as it is.
QRect FitOnScreen(const QRect& frame, const QRect& available);

// Applies FitOnScreen to a shown top-level window on its screen's available
// area (without the panels and docks), its frame as the platform reports it.
void KeepOnScreen(QWidget* window);

} // namespace tonolad::ui
