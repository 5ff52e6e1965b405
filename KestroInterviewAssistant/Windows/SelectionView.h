#pragma once

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

// The drag rectangle of a region selection: where the drag began, the
// rectangle so far, and its drawing. Points are in the view's own
// coordinates (points, origin at its top-left corner, y growing downwards,
// as the screen grab reads them).
class SelectionView
{
public:
    // A selection must be wider and taller than this to count.
    static constexpr qreal minimumSize = 5;

    explicit SelectionView(const QRectF &frame);

    // Receives a finished selection.
    std::function<void(const QRectF &rect)> onComplete;

    [[nodiscard]] QRectF frame() const { return m_frame; }
    [[nodiscard]] std::optional<QPointF> startPoint() const { return m_startPoint; }
    [[nodiscard]] std::optional<QRectF> currentRect() const { return m_currentRect; }

    // Each answers whether the view needs drawing again.
    bool mouseDown(const QPointF &location);
    bool mouseDragged(const QPointF &location);
    bool mouseUp();

    // The selection over whatever has been drawn below it.
    void draw(QPainter &painter) const;

private:
    QRectF m_frame;
    std::optional<QPointF> m_startPoint;
    std::optional<QRectF> m_currentRect;
};
