#pragma once

#include "standins/FakeHttpServer.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <optional>

// A stand-in for the identity service's Frontend API on real HTTP. It checks
// what the real service relies on (the publishable key header, the
// development-browser query item, the "__client" cookie, the form fields),
// answers the way the program relies on, and records every departure from
// that as a problem for the test to look at.
class FakeClerkServer : public QObject
{
    Q_OBJECT

public:
    FakeClerkServer(QString publishableKey, bool development, QObject *parent = nullptr);

    bool listen() { return m_http.listen(); }
    // Down: nothing answers any more.
    void close() { m_http.close(); }
    [[nodiscard]] quint16 port() const { return m_http.port(); }

    // Addresses that have an account.
    void addAccount(const QString &email) { m_accounts.insert(email); }
    // Every address with an "@" has an account (the stand-in program).
    void setEveryAddressHasAccount(bool on) { m_everyAddressHasAccount = on; }
    // Every sign-in's code is this one instead of a random one.
    void setFixedCode(const QString &code) { m_fixedCode = code; }
    // A development-browser token of this server's form that it does not
    // know is taken as one it made in an earlier run: the real service keeps
    // them, and a client keeps its token across restarts.
    void setAdoptUnknownDevBrowsers(bool on) { m_adoptUnknownDevBrowsers = on; }
    // Likewise a session of this server's form that it does not know, asked
    // for with a client token of its form: a client keeps its sign-in
    // across restarts of the stand-ins as across those of the real service.
    void setAdoptUnknownSessions(bool on) { m_adoptUnknownSessions = on; }
    // The code last e-mailed to the address.
    [[nodiscard]] QString codeFor(const QString &email) const { return m_codes.value(email); }
    // Hand the client token out in "Authorization: Bearer" instead of a cookie.
    void setClientTokenInAuthorizationHeader(bool on) { m_tokenInAuthorization = on; }
    // The next sign-in creation fails with this error code (status 400).
    void failNextSignInWith(const QString &code) { m_signInFailures.append(code); }
    // The next request to exactly this path gets this answer instead.
    void scriptNext(const QByteArray &path, const FakeHttpResponse &response)
    {
        m_scripted[path].append(response);
    }
    // The expiry of the session tokens handed out from now on, the same for
    // all of them.
    void setTokenExpiry(const QDateTime &expiry)
    {
        m_tokenExpiry = expiry;
        m_tokenLifetime.reset();
    }
    // Each session token handed out from now on expires this long after it
    // was made: a minute unless set, as the identity service makes them.
    void setTokenLifetime(std::chrono::seconds lifetime) { m_tokenLifetime = lifetime; }
    // When off, no request, secret or problem is kept; the signals still
    // tell what happens.
    void setRecording(bool recording)
    {
        m_recording = recording;
        m_http.setRecording(recording);
    }
    // A session token that this server made, for a session that is still
    // signed in, and not expired: what a backend checks before it lets a
    // client in.
    [[nodiscard]] bool isValidSessionToken(const QString &token) const;

    [[nodiscard]] const QList<FakeHttpRequest> &requests() const { return m_http.requests(); }
    void clearRequests() { m_http.clearRequests(); }
    [[nodiscard]] QList<FakeHttpRequest> requestsTo(const QByteArray &pathSuffix) const;
    [[nodiscard]] const QStringList &problems() const { return m_problems; }
    // Every token, cookie value and code handed out, for the log checks.
    [[nodiscard]] const QStringList &secrets() const { return m_secrets; }
    [[nodiscard]] QStringList activeSessions() const { return m_sessions.keys(); }

    // An unsigned token whose payload carries "exp".
    [[nodiscard]] static QString makeJWT(const QDateTime &expiry, const QString &sessionId);

Q_SIGNALS:
    // The texts carry no secret.
    void signInStarted(const QString &email);
    void signedIn(const QString &email);
    void wrongCode(const QString &email);
    void signedOut();
    void problemRecorded(const QString &text);

private:
    struct PendingSignIn
    {
        QString email;
        QString code;
        QByteArray clientToken;
    };

    FakeHttpResponse handle(const FakeHttpRequest &request);
    FakeHttpResponse problem(const QString &text, int status, const QString &code);
    void noteProblem(const QString &text);
    QString secret(const QString &value)
    {
        if (m_recording) {
            m_secrets.append(value);
        }
        return value;
    }
    [[nodiscard]] bool hasAccount(const QString &email) const;
    [[nodiscard]] QString issueToken(const QString &sessionId);

    FakeHttpServer m_http;
    QString m_publishableKey;
    bool m_development;
    bool m_tokenInAuthorization = false;
    QSet<QString> m_accounts;
    QHash<QString, QString> m_codes;
    QStringList m_signInFailures;
    QHash<QByteArray, QList<FakeHttpResponse>> m_scripted;
    QDateTime m_tokenExpiry;
    std::optional<std::chrono::seconds> m_tokenLifetime;
    bool m_everyAddressHasAccount = false;
    bool m_adoptUnknownDevBrowsers = false;
    bool m_adoptUnknownSessions = false;
    QString m_fixedCode;
    bool m_recording = true;
    struct IssuedToken
    {
        QString sessionId;
        QDateTime expiry;
    };
    QHash<QString, IssuedToken> m_issuedTokens;
    QSet<QString> m_devBrowserTokens;
    QHash<QString, PendingSignIn> m_signIns;
    QHash<QString, QByteArray> m_sessions; // session id -> client token
    QStringList m_problems;
    QStringList m_secrets;
    int m_counter = 0;
};
