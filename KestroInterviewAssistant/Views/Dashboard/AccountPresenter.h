#pragma once

#include "Services/ClerkAuthService.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The account page: the address signed in, and the sign-out with its own
// progress and error, both fresh each time the page is built.
class AccountPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ClerkAuthService *auth READ auth WRITE setAuth NOTIFY inputsChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY stateChanged)
    // Null while there is no error.
    Q_PROPERTY(QVariant errorMessage READ errorMessage NOTIFY stateChanged)

public:
    explicit AccountPresenter(QObject *parent = nullptr);

    [[nodiscard]] ClerkAuthService *auth() const { return m_auth; }
    void setAuth(ClerkAuthService *auth);
    [[nodiscard]] QString email() const;
    [[nodiscard]] bool isSigningOut() const { return m_isSigningOut; }
    [[nodiscard]] QVariant errorMessage() const;

    Q_INVOKABLE void signOut();

private:
    [[nodiscard]] static QCoro::Task<> run(QPointer<AccountPresenter> self);

    QPointer<ClerkAuthService> m_auth;
    bool m_isSigningOut = false;
    std::optional<QString> m_errorMessage;
};
