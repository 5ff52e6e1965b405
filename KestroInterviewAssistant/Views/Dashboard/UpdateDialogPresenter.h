#pragma once

#include "Services/UpdateUserDriver.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The updater's standard dialog: what each step says and which answers it
// offers. Colours are named by role: "blue", "green", "orange", "red".
class UpdateDialogPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(UpdateUserDriver *driver READ driver WRITE setDriver NOTIFY inputsChanged)

    // The symbol beside the text; empty while the spinner stands there.
    Q_PROPERTY(QString symbol READ symbol NOTIFY stateChanged)
    Q_PROPERTY(QString symbolColor READ symbolColor NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // The found update's notes, plain text; empty when there are none.
    Q_PROPERTY(QString notes READ notes NOTIFY stateChanged)
    Q_PROPERTY(QString warning READ warning NOTIFY stateChanged)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY stateChanged)
    // Empty when the step offers no such button.
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY stateChanged)
    Q_PROPERTY(QString secondaryTitle READ secondaryTitle NOTIFY stateChanged)

public:
    explicit UpdateDialogPresenter(QObject *parent = nullptr);

    [[nodiscard]] UpdateUserDriver *driver() const { return m_driver; }
    void setDriver(UpdateUserDriver *driver);

    [[nodiscard]] QString symbol() const;
    [[nodiscard]] QString symbolColor() const;
    [[nodiscard]] bool busy() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString notes() const;
    [[nodiscard]] QString warning() const;
    [[nodiscard]] QString savedPath() const;
    [[nodiscard]] QString primaryTitle() const;
    [[nodiscard]] QString secondaryTitle() const;

    Q_INVOKABLE void primary();
    Q_INVOKABLE void secondary();

private:
    [[nodiscard]] UpdateUserDriver::Phase phase() const;

    QPointer<UpdateUserDriver> m_driver;
};
