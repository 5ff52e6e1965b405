#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQuickItem;
class ToolTipWindow;

Q_MOC_INCLUDE(<QQuickItem>)

// The views' tool-tips: one window of its own, shown beside the item that
// asked, so that a tip may reach past the window the item lives in.
class ToolTipService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The text on screen; empty while no tip shows.
    Q_PROPERTY(QString shownText READ shownText NOTIFY shownTextChanged)

public:
    explicit ToolTipService(QObject *parent = nullptr);
    ~ToolTipService() override;

    Q_INVOKABLE void show(QQuickItem *anchor, const QString &text, bool dark);
    // Hides the tip when it belongs to the anchor.
    Q_INVOKABLE void hide(QQuickItem *anchor);

    [[nodiscard]] QString shownText() const;

Q_SIGNALS:
    void shownTextChanged();

private:
    std::unique_ptr<ToolTipWindow> m_window;
    QPointer<QQuickItem> m_anchor;
};
