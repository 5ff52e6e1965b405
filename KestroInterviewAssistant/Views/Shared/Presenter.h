#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <initializer_list>
#include <optional>

// What the presenters behind the views share: they follow every published
// change of the models they read, and tell the views when what they derive
// may have changed.
class Presenter : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit Presenter(QObject *parent = nullptr);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

protected:
    // Follows the models (nulls are skipped), instead of the ones before,
    // and counts as a change.
    void watch(std::initializer_list<QObject *> models);

    // A model published a change; by default the views re-read everything
    // when anything they read differs.
    virtual void modelChanged() { publishState(); }

    // stateChanged, unless every property it notifies reads as it did when
    // the views were last told: a streamed chunk changes a model many times
    // a second, and most presenters derive nothing from it.
    void publishState();

private Q_SLOTS:
    void onModelChanged() { modelChanged(); }

private:
    [[nodiscard]] QVariantList stateNow() const;

    QList<QMetaObject::Connection> m_connections;
    // What the views were last told; unknown after a stateChanged that
    // publishState did not send.
    std::optional<QVariantList> m_published;
    bool m_publishing = false;
};
