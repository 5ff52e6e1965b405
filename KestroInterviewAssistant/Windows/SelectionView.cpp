#include "Windows/SelectionView.h"

#include <QPainter>

#include <cmath>

SelectionView::SelectionView(const QRectF &frame)
    : m_frame(frame)
{}

bool SelectionView::mouseDown(const QPointF &location)
{
    m_startPoint = location;
    m_currentRect.reset();
    return true;
}

bool SelectionView::mouseDragged(const QPointF &location)
{
    if (!m_startPoint) {
        return false;
    }
    const QPointF start = *m_startPoint;
    m_currentRect = QRectF(std::min(location.x(), start.x()), std::min(location.y(), start.y()),
                           std::abs(location.x() - start.x()), std::abs(location.y() - start.y()));
    return true;
}

bool SelectionView::mouseUp()
{
    if (m_currentRect && m_currentRect->width() > minimumSize && m_currentRect->height() > minimumSize) {
        if (onComplete) {
            onComplete(*m_currentRect);
        }
        return false;
    }
    m_startPoint.reset();
    m_currentRect.reset();
    return false;
}

void SelectionView::draw(QPainter &painter) const
{
    if (!m_currentRect) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(*m_currentRect, QColor::fromRgbF(1, 1, 1, 0.2f));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*m_currentRect);
    painter.restore();
}
