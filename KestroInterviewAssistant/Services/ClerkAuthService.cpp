#include "Services/ClerkAuthService.h"

#include "Utilities/JWT.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <type_traits>

Q_LOGGING_CATEGORY(lcClerkAuth, "kestro.auth")

namespace {

// Keychain calls can block on an unlock prompt, so the operations make them
// on a pool thread and wait for the result on their own thread.
template <typename Work>
QFuture<std::invoke_result_t<Work>> offMainThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

// An item holding the empty string goes with no token.
QFuture<std::optional<QString>> readClientToken(std::shared_ptr<KeychainService> keychain)
{
    return offMainThread([keychain]() -> std::optional<QString> {
        std::optional<QString> token = keychain->get(KeychainKeys::clientToken);
        if (token && token->isEmpty()) {
            return std::nullopt;
        }
        return token;
    });
}

bool asksForRetry(const ClerkAPIError &error)
{
    for (const ClerkAPIError::Item &item : error.errors) {
        if (item.code == QLatin1String("session_exists") ||
            item.code == QLatin1String("identifier_already_signed_in") ||
            item.code == QLatin1String("client_state_invalid")) {
            return true;
        }
    }
    return false;
}

bool offersEmailCode(const ClerkSignIn &signIn)
{
    if (!signIn.supportedFirstFactors) {
        return false;
    }
    for (const ClerkSupportedFirstFactor &factor : *signIn.supportedFirstFactors) {
        if (factor.strategy == QLatin1String("email_code")) {
            return true;
        }
    }
    return false;
}

} // namespace

const char *ClerkAuthService::Error::what() const noexcept
{
    switch (code()) {
    case Code::notSignedIn:
        return "Not signed in.";
    case Code::emailCodeNotSupported:
        return "This account cannot sign in with a code sent by email.";
    case Code::signInDidNotComplete:
        return "Sign-in did not complete.";
    }
    return "authentication error";
}

ClerkAuthService::ClerkAuthService(std::shared_ptr<ClerkClient> client,
                                   std::shared_ptr<KeychainService> keychain, Clock clock, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_keychain(std::move(keychain))
    , m_clock(std::move(clock))
{
    restoreFromKeychain();
}

void ClerkAuthService::restoreFromKeychain()
{
    // An empty client token still counts: the service may have given none.
    if (!m_keychain->get(KeychainKeys::clientToken)) {
        return;
    }
    const std::optional<QString> sessionId = m_keychain->get(KeychainKeys::sessionId);
    if (!sessionId) {
        return;
    }
    const std::optional<QString> email = m_keychain->get(KeychainKeys::userEmail);
    if (!email) {
        return;
    }
    setState(State::signedIn(*email, *sessionId));
}

QDateTime ClerkAuthService::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void ClerkAuthService::setState(State state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

void ClerkAuthService::setPendingSignInId(std::optional<QString> value)
{
    m_pendingSignInId = std::move(value);
    Q_EMIT pendingSignInIdChanged(m_pendingSignInId);
}

void ClerkAuthService::setPendingEmail(std::optional<QString> value)
{
    m_pendingEmail = std::move(value);
    Q_EMIT pendingEmailChanged(m_pendingEmail);
}

void ClerkAuthService::invalidateCachedJWT()
{
    m_cachedJWT.reset();
}

QCoro::Task<> ClerkAuthService::startSignIn(QString email)
{
    const QPointer<ClerkAuthService> self(this);
    const std::shared_ptr<ClerkClient> client = m_client;
    const std::shared_ptr<KeychainService> keychain = m_keychain;

    ClerkSignInResult result;
    bool retry = false;
    try {
        QCoro::Task<ClerkSignInResult> first = client->createSignIn(email);
        result = co_await first;
    } catch (const ClerkAPIError &error) {
        if (!asksForRetry(error)) {
            throw;
        }
        retry = true;
    }
    if (!self) {
        co_return;
    }

    if (retry) {
        // The service holds a client state that this one no longer matches:
        // start again from nothing, once.
        qCInfo(lcClerkAuth).noquote()
            << QStringLiteral("[ClerkAuth] session_exists on createSignIn — clearing dev-browser token and "
                              "retrying once");
        client->clearDevBrowserToken();
        QFuture<void> cleared = offMainThread([keychain] {
            (void)keychain->remove(KeychainKeys::clientToken);
            (void)keychain->remove(KeychainKeys::sessionId);
            (void)keychain->remove(KeychainKeys::userEmail);
        });
        co_await cleared;
        if (!self) {
            co_return;
        }
        m_cachedJWT.reset();
        setPendingSignInId(std::nullopt);
        setPendingEmail(std::nullopt);
        setState(State::signedOut());
        QCoro::Task<ClerkSignInResult> second = client->createSignIn(email);
        result = co_await second;
        if (!self) {
            co_return;
        }
    }

    if (!offersEmailCode(result.signIn)) {
        throw Error(Error::Code::emailCodeNotSupported);
    }
    const QString tokenToSave = result.clientToken.value_or(QString());
    QFuture<void> saved =
        offMainThread([keychain, tokenToSave] { keychain->save(KeychainKeys::clientToken, tokenToSave); });
    co_await saved;
    if (!self) {
        co_return;
    }
    setPendingSignInId(result.signIn.id);
    setPendingEmail(email);
}

QCoro::Task<> ClerkAuthService::verifyCode(QString code)
{
    if (!m_pendingSignInId || !m_pendingEmail) {
        throw Error(Error::Code::signInDidNotComplete);
    }
    const QPointer<ClerkAuthService> self(this);
    const std::shared_ptr<ClerkClient> client = m_client;
    const std::shared_ptr<KeychainService> keychain = m_keychain;
    const QString signInId = *m_pendingSignInId;
    const QString email = *m_pendingEmail;

    QFuture<std::optional<QString>> read = readClientToken(keychain);
    const std::optional<QString> clientToken = co_await read;
    QCoro::Task<ClerkSignInResult> attempt = client->attemptFirstFactor(signInId, code, clientToken);
    const ClerkSignInResult result = co_await attempt;
    if (!self) {
        throw Error(Error::Code::signInDidNotComplete);
    }
    if (result.signIn.status != ClerkSignInStatus::complete || !result.signIn.createdSessionId) {
        throw Error(Error::Code::signInDidNotComplete);
    }
    const QString sessionId = *result.signIn.createdSessionId;

    const std::optional<QString> newClientToken = result.clientToken;
    QFuture<void> stored = offMainThread([keychain, newClientToken, sessionId, email] {
        if (newClientToken) {
            keychain->save(KeychainKeys::clientToken, *newClientToken);
        }
        keychain->save(KeychainKeys::sessionId, sessionId);
        keychain->save(KeychainKeys::userEmail, email);
    });
    co_await stored;
    if (!self) {
        throw Error(Error::Code::signInDidNotComplete);
    }
    setState(State::signedIn(email, sessionId));
    setPendingSignInId(std::nullopt);
    setPendingEmail(std::nullopt);

    // Warm the token cache; the sign-in has succeeded whatever happens here.
    try {
        QFuture<std::optional<QString>> warmRead = readClientToken(keychain);
        const std::optional<QString> warmToken = co_await warmRead;
        QCoro::Task<QString> fetch = client->createSessionToken(sessionId, warmToken);
        const QString jwt = co_await fetch;
        if (self) {
            self->m_cachedJWT = CachedJWT{sessionId, jwt};
        }
    } catch (const std::exception &) {
    }
}

QCoro::Task<QString> ClerkAuthService::getFreshJWT()
{
    if (!m_state.isSignedIn()) {
        throw Error(Error::Code::notSignedIn);
    }
    const QString sessionId = m_state.sessionId();
    if (m_cachedJWT && m_cachedJWT->sessionId == sessionId) {
        try {
            const QDateTime expiry = JWT::expiry(m_cachedJWT->token);
            if (JWT::millisecondsLeft(expiry, now()) >= 15000) {
                co_return m_cachedJWT->token;
            }
        } catch (const JWT::Error &) {
            // Unreadable: fetch a new one.
        }
    }

    const QPointer<ClerkAuthService> self(this);
    const std::shared_ptr<ClerkClient> client = m_client;
    QFuture<std::optional<QString>> read = readClientToken(m_keychain);
    const std::optional<QString> clientToken = co_await read;
    QCoro::Task<QString> fetch = client->createSessionToken(sessionId, clientToken);
    const QString jwt = co_await fetch;
    if (self) {
        self->m_cachedJWT = CachedJWT{sessionId, jwt};
    }
    co_return jwt;
}

QCoro::Task<> ClerkAuthService::signOut()
{
    const QPointer<ClerkAuthService> self(this);
    const std::shared_ptr<ClerkClient> client = m_client;
    if (m_state.isSignedIn()) {
        const QString sessionId = m_state.sessionId();
        try {
            QFuture<std::optional<QString>> read = readClientToken(m_keychain);
            const std::optional<QString> clientToken = co_await read;
            QCoro::Task<> removal = client->signOut(sessionId, clientToken);
            co_await removal;
        } catch (const std::exception &) {
            // Signing out locally does not depend on the service.
        }
        if (!self) {
            co_return;
        }
    }
    client->clearDevBrowserToken();
    (void)m_keychain->remove(KeychainKeys::clientToken);
    (void)m_keychain->remove(KeychainKeys::sessionId);
    (void)m_keychain->remove(KeychainKeys::userEmail);
    m_cachedJWT.reset();
    setState(State::signedOut());
    setPendingSignInId(std::nullopt);
    setPendingEmail(std::nullopt);
}
