#include "ui/screen_fit.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>

namespace tonolad::ui {

QRect FitOnScreen(const QRect& frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() - fitted.height() + 1));
    return fitted;
}

QRect PlaceBeside(const QRect& anchor, const QSize& size, const QRect& available)
{
    const std::array<QRect, 4> sides = {
        QRect(QPoint(anchor.right() + 1, anchor.top()), size),
        QRect(QPoint(anchor.left(), anchor.bottom() + 1), size),
        QRect(QPoint(anchor.left() - size.width(), anchor.top()), size),
        QRect(QPoint(anchor.left(), anchor.top() - size.height()), size),
    };
    for (const QRect& side : sides)
        if (available.isEmpty() || available.contains(side))
            return side;
    QRect best;
    long long leastCovered = -1;
    for (const QRect& side : sides) {
        const QRect fitted = FitOnScreen(side, available);
        const QRect covered = fitted.intersected(anchor);
        const long long area = covered.isEmpty() ? 0 : 1LL * covered.width() * covered.height();
        if (leastCovered < 0 || area < leastCovered) {
            best = fitted;
            leastCovered = area;
        }
    }
    return best;
}

void OpenBeside(QWidget* window, const QWidget* anchor, const QSize& frameSize)
{
    if (anchor == nullptr || !anchor->isVisible() || anchor->screen() == nullptr)
        return;
    // Scaled, Qt rounds the anchor's frame to whole device-independent pixels,
    // which may fall a fraction short of its real edge: a pixel apart.
    const int slack = anchor->devicePixelRatioF() > 1.0 ? 1 : 0;
    const QRect frame = anchor->frameGeometry().adjusted(0, 0, slack, slack);
    const QPoint place = PlaceBeside(frame, frameSize, anchor->screen()->availableGeometry()).topLeft();
    if (!window->testAttribute(Qt::WA_WState_Created)) {
        // Before the native window exists a top-level window's place is its
        // frame's, which the window manager is asked to honour.
        window->move(place);
        return;
    }
    // Since then move() places the client area within the frame as the
    // platform knows it, which on X11 it does not before the window is first
    // mapped: that frame is taken to be as the anchor's, a window of the same
    // window manager.
    const QPoint known = window->geometry().topLeft() - window->frameGeometry().topLeft();
    const QPoint frameOffset =
        known.isNull() ? anchor->geometry().topLeft() - anchor->frameGeometry().topLeft() : known;
    window->move(place + frameOffset - known);
}

void KeepOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (screen == nullptr)
        return;
    // Scaled, the frame is a fraction of a device-independent pixel wider
    // than Qt reports it (its width is rounded): a pixel of room for that.
    const int slack = window->devicePixelRatioF() > 1.0 ? 1 : 0;
    const QRect frame = window->frameGeometry();
    const QRect fitted = FitOnScreen(frame, screen->availableGeometry().adjusted(0, 0, -slack, -slack));
    if (fitted == frame)
        return;
    // The frame keeps its width around the client area.
    if (fitted.size() != frame.size())
        window->resize(fitted.size() - (frame.size() - window->geometry().size()));
    // The frame's place, which the window manager puts the frame at (on
    // Wayland the compositor places windows itself).
    if (QWindow* handle = window->windowHandle())
        handle->setFramePosition(fitted.topLeft());
    else
        window->move(fitted.topLeft());
}

} // namespace tonolad::ui
