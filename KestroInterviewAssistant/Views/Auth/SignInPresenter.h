#pragma once

#include "Services/ClerkAuthService.h"
#include "ViewModels/SignInViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

// The sign-in screen: it owns the screen's sign-in view model from the
// moment the screen gets the account service, and turns its state into what
// the forms show. Only one submission runs at a time: Return while a request
// is under way starts nothing.
class SignInPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ClerkAuthService *auth READ auth WRITE setAuth NOTIFY inputsChanged)
    Q_PROPERTY(AppActions *app READ app WRITE setApp NOTIFY inputsChanged)

    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY stateChanged)
    // Only numeric characters, at most six, get in.
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY stateChanged)
    // "email", "code" or "noAccount".
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY stateChanged)
    // Null while there is no error.
    Q_PROPERTY(QVariant errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool emailContinueDisabled READ emailContinueDisabled NOTIFY stateChanged)
    Q_PROPERTY(bool codeContinueDisabled READ codeContinueDisabled NOTIFY stateChanged)
    Q_PROPERTY(QString sentTo READ sentTo NOTIFY stateChanged)
    // The no-account message, with the address in bold on its own line.
    Q_PROPERTY(QString noAccountHtml READ noAccountHtml NOTIFY stateChanged)

public:
    static constexpr int codeLength = 6;

    explicit SignInPresenter(QObject *parent = nullptr);
    ~SignInPresenter() override;

    // The characters whose first scalar has a numeric type (decimal, digit
    // or numeric, as Unicode gives them), the first six.
    [[nodiscard]] static QString filterCode(const QString &text);
    // User-perceived characters.
    [[nodiscard]] static int characterCount(const QString &text);
    [[nodiscard]] static bool isNumericCharacter(char32_t firstScalar);

    [[nodiscard]] ClerkAuthService *auth() const { return m_auth; }
    void setAuth(ClerkAuthService *auth);
    [[nodiscard]] AppActions *app() const { return m_app; }
    void setApp(AppActions *app);
    [[nodiscard]] SignInViewModel *viewModel() const { return m_viewModel.get(); }

    [[nodiscard]] QString email() const;
    void setEmail(const QString &email);
    [[nodiscard]] QString code() const;
    void setCode(const QString &code);
    [[nodiscard]] QString phase() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool isBusy() const;
    [[nodiscard]] QVariant errorMessage() const;
    [[nodiscard]] bool emailContinueDisabled() const;
    [[nodiscard]] bool codeContinueDisabled() const;
    [[nodiscard]] QString sentTo() const;
    [[nodiscard]] QString noAccountHtml() const;

    Q_INVOKABLE void submitEmail();
    Q_INVOKABLE void submitCode();
    Q_INVOKABLE void resetToEmail();
    Q_INVOKABLE void openSignUpPage();

private:
    [[nodiscard]] static QCoro::Task<> run(QPointer<SignInPresenter> self, bool code);

    QPointer<ClerkAuthService> m_auth;
    QPointer<AppActions> m_app;
    std::unique_ptr<SignInViewModel> m_viewModel;
    bool m_submitting = false;
};
