#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <initializer_list>
#include <optional>

// What the presenters behind the views share: they follow the changes of the
// models that what they derive depends on, each named where it is followed,
// and tell the views when what they derive may have changed.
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
    // Follows these connections instead of the ones before, and counts as a
    // change: watch({follow(m_a, &A::xChanged, &A::yChanged), ...}).
    void watch(std::initializer_list<QList<QMetaObject::Connection>> inputs);

    // Connects the model's signals (none for a null model) to modelChanged().
    template <typename Model, typename... Signals>
    [[nodiscard]] QList<QMetaObject::Connection> follow(Model *model, Signals... changes)
    {
        if (model == nullptr) {
            return {};
        }
        return {connect(model, changes, this, &Presenter::onModelChanged)...};
    }
    template <typename Model, typename... Signals>
    [[nodiscard]] QList<QMetaObject::Connection> follow(const QPointer<Model> &model, Signals... changes)
    {
        return follow(model.data(), changes...);
    }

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
