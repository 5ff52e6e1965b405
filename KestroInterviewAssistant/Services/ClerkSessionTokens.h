#pragma once

#include "Services/SessionTokenProvider.h"

#include <QObject>
#include <QPointer>

class ClerkAuthService;

// The account service as the backend link's token source. It lives as a child
// of the account service, so the backend link's weak link ends with it, and
// it turns the account service's "not signed in" into the backend link's.
class ClerkSessionTokens final : public QObject, public SessionTokenProvider
{
    Q_OBJECT

public:
    explicit ClerkSessionTokens(ClerkAuthService *auth);

    [[nodiscard]] QCoro::Task<QString> getFreshJWT() override;
    void invalidateCachedJWT() override;

private:
    QPointer<ClerkAuthService> m_auth;
};
