#include "Models/APIError.h"

#include <QNetworkReply>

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

URLError URLError::fromReply(const QNetworkReply &reply)
{
    URLError::Code code = URLError::Code::unknown;
    switch (reply.error()) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // how a transfer time-out ends
        code = URLError::Code::timedOut;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        code = URLError::Code::cannotConnectToHost;
        break;
    case QNetworkReply::RemoteHostClosedError:
        code = URLError::Code::networkConnectionLost;
        break;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        code = URLError::Code::notConnectedToInternet;
        break;
    default:
        break;
    }
    return URLError(code, reply.errorString());
}
