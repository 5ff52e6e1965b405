#include "Services/ClerkSessionTokens.h"

#include "Services/ClerkAuthService.h"

ClerkSessionTokens::ClerkSessionTokens(ClerkAuthService *auth)
    : QObject(auth)
    , m_auth(auth)
{}

QCoro::Task<QString> ClerkSessionTokens::getFreshJWT()
{
    QPointer<ClerkAuthService> auth = m_auth;
    if (!auth) {
        throw NotSignedInError();
    }
    try {
        QString token = co_await auth->getFreshJWT();
        co_return token;
    } catch (const ClerkAuthService::Error &error) {
        if (error.code() == ClerkAuthService::Error::Code::notSignedIn) {
            throw NotSignedInError();
        }
        throw;
    }
}

void ClerkSessionTokens::invalidateCachedJWT()
{
    if (m_auth) {
        m_auth->invalidateCachedJWT();
    }
}
