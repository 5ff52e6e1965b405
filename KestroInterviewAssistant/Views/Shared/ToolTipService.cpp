#include "Views/Shared/ToolTipService.h"

#include "Windows/ToolTipWindow.h"

#include <QQuickItem>
#include <QQuickWindow>

ToolTipService::ToolTipService(QObject *parent)
    : QObject(parent)
{}

ToolTipService::~ToolTipService() = default;

void ToolTipService::show(QQuickItem *anchor, const QString &text, bool dark)
{
    if (!anchor || !anchor->window() || text.isEmpty()) {
        return;
    }
    if (!m_window) {
        m_window = std::make_unique<ToolTipWindow>();
    }
    if (m_anchor && m_anchor != anchor) {
        disconnect(m_anchor, nullptr, this, nullptr);
    }
    m_anchor = anchor;
    // A tip goes with its item. (A lambda cannot be a unique connection: drop
    // an earlier one to this item instead.)
    disconnect(anchor, &QQuickItem::visibleChanged, this, nullptr);
    connect(anchor, &QQuickItem::visibleChanged, this, [this, anchor] { hide(anchor); });
    const QPointF topLeft = anchor->mapToGlobal(QPointF(0, 0));
    m_window->showText(text, QRect(topLeft.toPoint(), anchor->size().toSize()), dark);
    Q_EMIT shownTextChanged();
}

void ToolTipService::hide(QQuickItem *anchor)
{
    if (m_window && m_anchor == anchor) {
        m_window->hide();
        m_anchor = nullptr;
        Q_EMIT shownTextChanged();
    }
}

QString ToolTipService::shownText() const
{
    return m_window && m_window->isVisible() ? m_window->text() : QString();
}
