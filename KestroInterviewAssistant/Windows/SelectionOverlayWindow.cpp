#include "Windows/SelectionOverlayWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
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

SelectionOverlayWindow::SelectionOverlayWindow(QScreen *screen,
                                               std::shared_ptr<const ScreenPicture> background)
    : m_screenIndex(indexOf(screen))
    , m_background(background && !background->image().isNull() ? std::move(background) : nullptr)
    , m_selectionView(QRectF(QPointF(0, 0), screen->geometry().size()))
{
    setScreen(screen);
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::NoDropShadowWindowHint);
    // Over the screen's picture the window is opaque, and looks the same
    // with a compositor or without. Without a picture only a compositor can
    // show what lies beneath the dimming.
    if (!m_background) {
        QSurfaceFormat translucent = format();
        translucent.setAlphaBufferSize(8);
        setFormat(translucent);
    }
    setGeometry(screen->geometry());
    setCursor(Qt::CrossCursor);
    // The overlays of the other screens do not take the focus on showing;
    // orderFront() activates the one under the pointer.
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
    // The keys come to the overlay under the pointer (the first, when the
    // pointer is on no screen), so that Escape cancels without a click.
    QScreen *pointerScreen = QGuiApplication::screenAt(QCursor::pos());
    if (pointerScreen == screen() || (pointerScreen == nullptr && m_screenIndex == 0)) {
        requestActivate();
    }
}

void SelectionOverlayWindow::orderOut()
{
    hide();
}

void SelectionOverlayWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect bounds(QPoint(0, 0), size());
    const QColor dimming = QColor::fromRgbF(0, 0, 0, 0.3f);
    if (m_background) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(bounds, m_background->image());
        painter.fillRect(bounds, dimming);
    } else {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(bounds, dimming);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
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

std::unique_ptr<SelectionOverlay>
SelectionOverlayWindowFactory::createOverlay(int screenIndex, std::shared_ptr<const ScreenPicture> background)
{
    return std::make_unique<SelectionOverlayWindow>(QGuiApplication::screens().at(screenIndex),
                                                    std::move(background));
}
