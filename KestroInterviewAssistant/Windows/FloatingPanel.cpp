#include "Windows/FloatingPanel.h"

#include "Platform/WindowHints.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSurfaceFormat>

FloatingPanel::FloatingPanel()
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
             Qt::NoDropShadowWindowHint);
    // An alpha channel for the translucent card; without a compositor the
    // clear parts show black.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setTitle(QStringLiteral("Kestro Vettora"));
    resize(width, OverlayViewModel::collapsedHeight);
    positionTopCenter(topOffset);
    WindowHints::setExcludedFromCapture(this, true);
}

void FloatingPanel::positionTopCenter(int offset)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect visible = screen->availableGeometry();
    setPosition(visible.x() + (visible.width() - geometry().width()) / 2, visible.top() + offset);
}

void FloatingPanel::orderFrontRegardless()
{
    applyDesktopHints();
    show();
    raise();
}

void FloatingPanel::orderOut()
{
    hide();
}

void FloatingPanel::setLevel(int level)
{
    m_level = level;
    setFlag(Qt::WindowStaysOnTopHint, level >= floatingLevel);
}

void FloatingPanel::setSharingType(SharingType type)
{
    m_sharingType = type;
    WindowHints::setExcludedFromCapture(this, type == SharingType::none);
}

void FloatingPanel::acceptKeyboard(bool accept)
{
    setFlag(Qt::WindowDoesNotAcceptFocus, !accept);
    if (accept) {
        requestActivate();
    }
}

void FloatingPanel::setFrame(const QRect &frame)
{
    setGeometry(frame);
}

void FloatingPanel::mousePressEvent(QMouseEvent *event)
{
    QQuickWindow::mousePressEvent(event);
    if (event->isAccepted() || event->button() != Qt::LeftButton) {
        return;
    }
    if (OverlayViewModel::startsDrag(event->position().y())) {
        startSystemMove();
    }
}

void FloatingPanel::applyDesktopHints()
{
    // A window manager forgets these states whenever the window is hidden.
    WindowHints::setOnAllDesktops(this, true);
    WindowHints::setSkipTaskbar(this, true);
}
