#pragma once

#include "Services/SessionTokenProvider.h"

#include <QObject>
#include <QStringList>

#include <chrono>

// A session-token source for tests. Tokens are long random-looking texts, so
// a test can search logs for them; invalidating makes the next fetch issue a
// new one.
class FakeSessionTokens final : public QObject, public SessionTokenProvider
{
    Q_OBJECT

public:
    explicit FakeSessionTokens(QObject *parent = nullptr);

    [[nodiscard]] QCoro::Task<QString> getFreshJWT() override;
    void invalidateCachedJWT() override;

    // Signed out: fetches throw NotSignedInError.
    void setSignedIn(bool signedIn) { m_signedIn = signedIn; }
    // Fetches throw a plain error, as when the identity service is down.
    void setFailing(bool failing) { m_failing = failing; }
    // A fetch answers after this long instead of at once.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    [[nodiscard]] int fetchCount() const { return m_fetchCount; }
    [[nodiscard]] int invalidateCount() const { return m_invalidateCount; }
    [[nodiscard]] QString currentToken() const { return m_token; }
    // Every token handed out so far.
    [[nodiscard]] const QStringList &issuedTokens() const { return m_issued; }

Q_SIGNALS:
    void fetched();

private:
    bool m_signedIn = true;
    bool m_failing = false;
    std::chrono::milliseconds m_delay{0};
    int m_fetchCount = 0;
    int m_invalidateCount = 0;
    QString m_token;
    QStringList m_issued;
};
