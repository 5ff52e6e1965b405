#include "Windows/FloatingPanel.h"

#include "Platform/WindowHints.h"
#include "Windows/QmlContent.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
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
    resize(fixedWidth, barHeight());
    positionTopCenter(topOffset);
    WindowHints::setExcludedFromCapture(this, true);
}

FloatingPanel::~FloatingPanel()
{
    QmlContent::detachAll(*this);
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

QRect FloatingPanel::frame() const
{
    QRect requested = geometry();
    requested.setHeight(m_requestedHeight);
    return requested;
}

void FloatingPanel::setFrame(const QRect &frame)
{
    m_requestedHeight = frame.height();
    QRect applied = frame;
    applied.setHeight(std::max(frame.height(), m_contentHeight));
    setGeometry(applied);
}

void FloatingPanel::setContentHeight(int height)
{
    if (height == m_contentHeight) {
        return;
    }
    m_contentHeight = height;
    Q_EMIT contentHeightChanged();
    applyHeight();
}

void FloatingPanel::applyHeight()
{
    const int height = std::max(m_requestedHeight, m_contentHeight);
    if (height != geometry().height()) {
        QRect applied = geometry();
        applied.setHeight(height);
        setGeometry(applied);
    }
}

void FloatingPanel::setCardRects(const QVariantList &rects)
{
    if (rects == m_cardRects) {
        return;
    }
    m_cardRects = rects;
    Q_EMIT cardRectsChanged();
    applyShape();
}

void FloatingPanel::applyShape()
{
    // Clicks beside the cards reach the windows behind the panel. Without a
    // compositor the clear parts would show black, so the window is cut to
    // the cards' rounded shape; with one, antialiased edges look better than
    // a cut, and the cards' rectangles only limit the clicks.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return;
    }
    const bool cut = !WindowHints::hasCompositor();
    QRegion region;
    for (const QVariant &value : std::as_const(m_cardRects)) {
        const QRectF card = value.toRectF();
        if (card.isEmpty()) {
            continue;
        }
        if (cut) {
            QPainterPath path;
            path.addRoundedRect(card, cardRadius, cardRadius);
            region += QRegion(path.toFillPolygon().toPolygon());
        } else {
            region += card.toAlignedRect();
        }
    }
    // An empty mask would mean no mask at all: keep one pixel instead.
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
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
