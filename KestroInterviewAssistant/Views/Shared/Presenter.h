#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <initializer_list>

// What the presenters behind the views share: they follow every published
// change of the models they read, and tell the views when what they derive
// may have changed.
class Presenter : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QObject::QObject;

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

protected:
    // Follows the models (nulls are skipped), instead of the ones before,
    // and counts as a change.
    void watch(std::initializer_list<QObject *> models);

    // A model published a change; by default the views re-read everything.
    virtual void modelChanged() { Q_EMIT stateChanged(); }

private Q_SLOTS:
    void onModelChanged() { modelChanged(); }

private:
    QList<QMetaObject::Connection> m_connections;
};
