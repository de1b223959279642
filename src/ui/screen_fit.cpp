#include "ui/screen_fit.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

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
