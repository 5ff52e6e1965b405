#include "Views/Shared/Presenter.h"

#include <QMetaMethod>
#include <QMetaProperty>

void Presenter::watch(std::initializer_list<QObject *> models)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    const QMetaMethod onChange = staticMetaObject.method(staticMetaObject.indexOfSlot("onModelChanged()"));
    for (QObject *model : models) {
        if (!model) {
            continue;
        }
        const QMetaObject *meta = model->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal()) {
                m_connections << connect(model, property.notifySignal(), this, onChange, Qt::UniqueConnection);
            }
        }
    }
    Q_EMIT inputsChanged();
    modelChanged();
}
