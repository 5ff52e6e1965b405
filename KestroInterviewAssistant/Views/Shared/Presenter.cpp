#include "Views/Shared/Presenter.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <utility>

Presenter::Presenter(QObject *parent)
    : QObject(parent)
{
    connect(this, &Presenter::stateChanged, this, [this] {
        if (!m_publishing) {
            m_published.reset();
        }
    });
}

void Presenter::watch(std::initializer_list<QList<QMetaObject::Connection>> inputs)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    for (const QList<QMetaObject::Connection> &input : inputs) {
        m_connections << input;
    }
    Q_EMIT inputsChanged();
    modelChanged();
}

QVariantList Presenter::stateNow() const
{
    const int notify = QMetaMethod::fromSignal(&Presenter::stateChanged).methodIndex();
    const QMetaObject *meta = metaObject();
    QVariantList values;
    for (int i = staticMetaObject.propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.notifySignalIndex() == notify) {
            values.append(property.read(this));
        }
    }
    return values;
}

void Presenter::publishState()
{
    // Values that cannot be compared count as changed.
    QVariantList now = stateNow();
    if (m_published && *m_published == now) {
        return;
    }
    m_published = std::move(now);
    const bool outer = std::exchange(m_publishing, true);
    Q_EMIT stateChanged();
    m_publishing = outer;
}
