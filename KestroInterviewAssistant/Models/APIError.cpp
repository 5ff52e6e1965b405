#include "Models/APIError.h"

APIError::APIError(Kind kind, int statusCode)
    : m_kind(kind)
    , m_statusCode(statusCode)
    , m_utf8(errorDescription().toUtf8())
{}

APIError APIError::httpError(int statusCode)
{
    return APIError(Kind::httpError, statusCode);
}

APIError APIError::invalidConfiguration()
{
    return APIError(Kind::invalidConfiguration, 0);
}

APIError APIError::unauthorized()
{
    return APIError(Kind::unauthorized, 0);
}

QString APIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::httpError:
        return QStringLiteral("HTTP error ") + QString::number(m_statusCode);
    case Kind::invalidConfiguration:
        return QStringLiteral("Invalid API configuration");
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized — please sign in again.");
    }
    return {};
}

URLError::URLError(Code code, QString description)
    : m_code(code)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{}

URLError URLError::notConnected()
{
    return URLError(Code::notConnectedToInternet,
                    QStringLiteral("The Internet connection appears to be offline."));
}
