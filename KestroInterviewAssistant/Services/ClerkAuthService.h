#pragma once

#include "Models/CodedError.h"
#include "Platform/KeychainService.h"
#include "Services/ClerkClient.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The account state: signed out, or signed in with the address the user typed
// and the session the sign-in created.
class ClerkAuthState
{
    Q_GADGET
    Q_PROPERTY(bool isSignedIn READ isSignedIn)
    Q_PROPERTY(QString email READ email)
    Q_PROPERTY(QString sessionId READ sessionId)

public:
    ClerkAuthState() = default;

    [[nodiscard]] static ClerkAuthState signedOut() { return {}; }
    [[nodiscard]] static ClerkAuthState signedIn(QString email, QString sessionId)
    {
        ClerkAuthState state;
        state.m_isSignedIn = true;
        state.m_email = std::move(email);
        state.m_sessionId = std::move(sessionId);
        return state;
    }

    [[nodiscard]] bool isSignedIn() const { return m_isSignedIn; }
    [[nodiscard]] const QString &email() const { return m_email; }
    [[nodiscard]] const QString &sessionId() const { return m_sessionId; }

    // Signed-out values carry no texts, so all of them are equal.
    friend bool operator==(const ClerkAuthState &, const ClerkAuthState &) = default;

private:
    bool m_isSignedIn = false;
    QString m_email;
    QString m_sessionId;
};

// The program's one account object: the two-step e-mail-code sign-in, the
// credentials in the keychain so that a sign-in survives a restart, and the
// short-lived session token for the backend, cached in memory. Everything it
// publishes changes on its own (the main) thread; keychain reads and writes
// of the operations run on a worker thread.
class ClerkAuthService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ClerkAuthState state READ state NOTIFY stateChanged)
    // The state's parts, for the views.
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY stateChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> pendingSignInId READ pendingSignInId NOTIFY pendingSignInIdChanged)
    Q_PROPERTY(std::optional<QString> pendingEmail READ pendingEmail NOTIFY pendingEmailChanged)

public:
    using State = ClerkAuthState;
    using Clock = std::function<QDateTime()>;

    enum class ErrorCode {
        notSignedIn,
        emailCodeNotSupported,
        signInDidNotComplete,
    };

    class Error : public CodedError<ErrorCode>
    {
    public:
        using CodedError::CodedError;
        // A fixed text for each case, shown to the user by the sign-in screen.
        [[nodiscard]] const char *what() const noexcept override;
    };

    // Restores a sign-in from the keychain at once. The clock gives the
    // current time for the token cache (the system clock when empty).
    ClerkAuthService(std::shared_ptr<ClerkClient> client, std::shared_ptr<KeychainService> keychain,
                     Clock clock = {}, QObject *parent = nullptr);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool isSignedIn() const { return m_state.isSignedIn(); }
    [[nodiscard]] QString email() const { return m_state.email(); }
    [[nodiscard]] std::optional<QString> pendingSignInId() const { return m_pendingSignInId; }
    [[nodiscard]] std::optional<QString> pendingEmail() const { return m_pendingEmail; }

    // Starts an e-mail-code sign-in for the (trimmed) address and leaves it
    // pending for the code.
    [[nodiscard]] QCoro::Task<> startSignIn(QString email);
    // Completes the pending sign-in with the e-mailed code.
    [[nodiscard]] QCoro::Task<> verifyCode(QString code);
    // A session token with at least 15 seconds left by its own expiry.
    [[nodiscard]] QCoro::Task<QString> getFreshJWT();
    // The next getFreshJWT() fetches a new token.
    void invalidateCachedJWT();
    // Always signs out locally, whether or not the service is reached.
    [[nodiscard]] QCoro::Task<> signOut();

Q_SIGNALS:
    void stateChanged(const ClerkAuthState &state);
    void pendingSignInIdChanged(const std::optional<QString> &pendingSignInId);
    void pendingEmailChanged(const std::optional<QString> &pendingEmail);

private:
    // A token is only ever good for the session it was issued to.
    struct CachedJWT
    {
        QString sessionId;
        QString token;
    };

    void restoreFromKeychain();
    void setState(State state);
    void setPendingSignInId(std::optional<QString> value);
    void setPendingEmail(std::optional<QString> value);
    [[nodiscard]] QDateTime now() const;

    std::shared_ptr<ClerkClient> m_client;
    std::shared_ptr<KeychainService> m_keychain;
    Clock m_clock;
    State m_state;
    std::optional<QString> m_pendingSignInId;
    std::optional<QString> m_pendingEmail;
    std::optional<CachedJWT> m_cachedJWT;
};
