#include "Windows/SelectionOverlayWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

int indexOf(QScreen *screen)
{
    const qsizetype index = QGuiApplication::screens().indexOf(screen);
    return index < 0 ? 0 : static_cast<int>(index);
}

} // namespace

SelectionOverlayWindow::SelectionOverlayWindow(QScreen *screen)
    : m_screenIndex(indexOf(screen))
    , m_selectionView(QRectF(QPointF(0, 0), screen->geometry().size()))
{
    setScreen(screen);
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::NoDropShadowWindowHint);
    QSurfaceFormat translucent = format();
    translucent.setAlphaBufferSize(8);
    setFormat(translucent);
    setGeometry(screen->geometry());
    setCursor(Qt::CrossCursor);
    // Shown without being activated: the program in front keeps the focus
    // until the user clicks an overlay.
    setProperty("_q_showWithoutActivating", true);
    m_selectionView.onComplete = [this](const QRectF &rect) {
        if (onSelectionComplete) {
            onSelectionComplete(rect, m_screenIndex);
        }
    };
}

void SelectionOverlayWindow::orderFront()
{
    show();
    raise();
}

void SelectionOverlayWindow::orderOut()
{
    hide();
}

void SelectionOverlayWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size()), QColor::fromRgbF(0, 0, 0, 0.3f));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_selectionView.draw(painter);
}

void SelectionOverlayWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A click makes the overlay the one that receives keys, so that Escape
    // reaches it.
    requestActivate();
    if (m_selectionView.mouseDown(event->position())) {
        update();
    }
}

void SelectionOverlayWindow::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_selectionView.mouseDragged(event->position())) {
        update();
    }
}

void SelectionOverlayWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_selectionView.mouseUp()) {
        update();
    }
}

void SelectionOverlayWindow::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->key() == Qt::Key_Escape && onCancel) {
        onCancel();
    }
}

int SelectionOverlayWindowFactory::screenCount() const
{
    return static_cast<int>(QGuiApplication::screens().size());
}

std::unique_ptr<SelectionOverlay> SelectionOverlayWindowFactory::createOverlay(int screenIndex)
{
    return std::make_unique<SelectionOverlayWindow>(QGuiApplication::screens().at(screenIndex));
}
