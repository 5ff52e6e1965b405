#pragma once

class QWindow;

// What the desktop is told about a window beyond what Qt's window flags say:
// on X11 the EWMH states that a window manager honours. Each call may come
// before the window is shown or while it is on screen. Elsewhere nothing
// happens.
namespace WindowHints {

// On every virtual desktop (sticky) instead of the current one.
void setOnAllDesktops(QWindow *window, bool enabled);
// Left out of the taskbar and the desktop pager.
void setSkipTaskbar(QWindow *window, bool enabled);
// Left out of screenshots and screen sharing. No Linux desktop offers this:
// the request is only logged once.
void setExcludedFromCapture(QWindow *window, bool enabled);

// Whether a compositing manager draws the desktop, so that clear parts of a
// window show what lies behind it (otherwise they show black).
[[nodiscard]] bool hasCompositor();

} // namespace WindowHints
