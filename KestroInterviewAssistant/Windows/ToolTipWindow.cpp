#include "Windows/ToolTipWindow.h"

#include "Platform/WindowHints.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {
constexpr int padding = 6;
constexpr int gap = 6;
constexpr qreal radius = 5;
} // namespace

ToolTipWindow::ToolTipWindow()
{
    setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
             Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
}

QFont ToolTipWindow::textFont() const
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(11);
    return font;
}

void ToolTipWindow::showText(const QString &text, const QRect &anchor, bool dark)
{
    m_text = text;
    m_dark = dark;
    const QFontMetrics metrics(textFont());
    const QRect textRect =
        metrics.boundingRect(QRect(0, 0, maximumTextWidth, 10000), Qt::TextWordWrap | Qt::AlignLeft, text);
    const QSize size(textRect.width() + 2 * padding + 1, textRect.height() + 2 * padding);

    QPoint position(anchor.center().x() - size.width() / 2, anchor.bottom() + gap);
    if (const QScreen *screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        if (position.y() + size.height() > area.bottom()) {
            position.setY(anchor.top() - gap - size.height());
        }
        position.setX(std::clamp(position.x(), area.left() + 2,
                                 std::max(area.left() + 2, area.right() - size.width() - 2)));
    }
    setGeometry(QRect(position, size));
    if (!WindowHints::hasCompositor()) {
        // Without a compositor the clear corners would show black: cut them off.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    show();
    update();
}

void ToolTipWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect area(QPoint(0, 0), size());
    painter.fillRect(area, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = m_dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(0xfb, 0xfb, 0xfb);
    const QColor border = m_dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 45);
    const QColor foreground = m_dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 220);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(foreground);
    painter.setFont(textFont());
    painter.drawText(area.adjusted(padding, padding, -padding, -padding), Qt::TextWordWrap | Qt::AlignLeft,
                     m_text);
}
