#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>

// Where the backend link takes the user's short-lived session token from.
// The backend link does not own the provider.
class SessionTokenProvider
{
public:
    virtual ~SessionTokenProvider() = default;

    // A session token that is still good. Throws when none can be had;
    // NotSignedInError when nobody is signed in.
    [[nodiscard]] virtual QCoro::Task<QString> getFreshJWT() = 0;
    // The next getFreshJWT() fetches a new token.
    virtual void invalidateCachedJWT() = 0;
};

// Thrown by SessionTokenProvider::getFreshJWT() when nobody is signed in. The
// WebSocket connection then gives up quietly instead of reporting an error.
class NotSignedInError : public std::exception
{
public:
    [[nodiscard]] const char *what() const noexcept override { return "Not signed in"; }
};

// A non-owning link to a provider. When the provider is a QObject, its end is
// noticed and the link then holds nothing.
class SessionTokenLink
{
public:
    SessionTokenLink() = default;
    explicit SessionTokenLink(SessionTokenProvider *provider)
        : m_provider(provider)
        , m_object(dynamic_cast<QObject *>(provider))
        , m_tracked(m_object != nullptr)
    {}

    [[nodiscard]] SessionTokenProvider *get() const
    {
        return m_tracked && m_object.isNull() ? nullptr : m_provider;
    }

private:
    SessionTokenProvider *m_provider = nullptr;
    QPointer<QObject> m_object;
    bool m_tracked = false;
};
