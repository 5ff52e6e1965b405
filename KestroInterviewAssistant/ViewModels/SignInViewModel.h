#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <QCoroTask>

#include <exception>
#include <optional>

class ClerkAuthService;

// The state behind the sign-in screen: it checks what the user typed, runs
// the two steps of the e-mail-code sign-in and turns every failure into one
// line of text. A completed sign-in shows in the account state, not here.
class SignInViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    // Null while there is no error.
    Q_PROPERTY(QVariant errorMessage READ errorMessageValue NOTIFY errorMessageChanged)
    Q_PROPERTY(QUrl platformSignUpURL READ platformSignUpURL CONSTANT)

public:
    enum class Phase {
        email,
        code,
        noAccount,
    };
    Q_ENUM(Phase)

    explicit SignInViewModel(ClerkAuthService *auth, QObject *parent = nullptr);

    [[nodiscard]] QString email() const { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] bool isBusy() const { return m_isBusy; }
    [[nodiscard]] std::optional<QString> errorMessage() const { return m_errorMessage; }
    [[nodiscard]] QVariant errorMessageValue() const;

    // The web platform's sign-in page, where a person without an account
    // signs up first; its origin is a build setting.
    [[nodiscard]] static QUrl platformSignUpURL();

    // Never throw: every failure ends as errorMessage or a phase change.
    QCoro::Task<> submitEmail();
    QCoro::Task<> submitCode();
    Q_INVOKABLE void resetToEmail();

    // The checks the two steps make before anything is sent.
    [[nodiscard]] static bool isValidEmail(const QString &email);
    [[nodiscard]] static bool isValidCode(const QString &code);

Q_SIGNALS:
    void emailChanged(const QString &email);
    void codeChanged(const QString &code);
    void phaseChanged(SignInViewModel::Phase phase);
    void isBusyChanged(bool isBusy);
    void errorMessageChanged();

private:
    void setPhase(Phase phase);
    void setIsBusy(bool busy);
    void setErrorMessage(std::optional<QString> message);
    // The text shown for an error that is not an identity-service error body.
    [[nodiscard]] static QString describe(const std::exception &error);

    QString m_email;
    QString m_code;
    Phase m_phase = Phase::email;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;
    QPointer<ClerkAuthService> m_auth;
};
