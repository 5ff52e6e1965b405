#include "Services/KestroAPIService.h"

#include "Models/APIError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <QCoroNetworkReply>

namespace {

constexpr int requestTimeoutMs = 60000;

// One random identity per run of the program, made on first use; the static
// initialisation is thread-safe, so racing callers get the same text.
QString fallbackMachineId()
{
    static const QString identity = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return identity;
}

URLError cancelledError()
{
    return URLError(URLError::Code::cancelled, QStringLiteral("cancelled"));
}

// Drops the reply once the request is done with, unless it already went with
// its network manager.
struct ReplyCleanup
{
    QPointer<QNetworkReply> reply;
    ~ReplyCleanup()
    {
        if (reply) {
            reply->deleteLater();
        }
    }
};

} // namespace

KestroAPIService::KestroAPIService(QString baseURL, SessionTokenProvider *auth,
                                   std::shared_ptr<const MachineIdentity> machineIdentity, QObject *parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_auth(auth)
    , m_machineIdentity(std::move(machineIdentity))
    , m_network(new QNetworkAccessManager(this))
{}

KestroAPIService::~KestroAPIService()
{
    // Requests under way end now, so that their callers learn of it instead
    // of waiting for ever.
    m_closing = true;
    const QList<QNetworkReply *> replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->abort();
    }
}

void KestroAPIService::setBaseURL(const QString &baseURL)
{
    m_baseURL = baseURL;
    Q_EMIT baseURLChanged(m_baseURL);
}

QString KestroAPIService::getMachineId() const
{
    if (m_machineIdentity) {
        const std::optional<QString> identity = m_machineIdentity->hardwareIdentity();
        // An empty text names no machine: every machine would share it.
        if (identity && !identity->isEmpty()) {
            return *identity;
        }
    }
    return fallbackMachineId();
}

QCoro::Task<QNetworkRequest> KestroAPIService::makeRequest(QString path, std::optional<QString> contentType)
{
    QPointer<KestroAPIService> self(this);
    if (m_baseURL.isEmpty()) {
        throw APIError::invalidConfiguration();
    }
    // Joined as text: a base URL that ends in a slash keeps both slashes.
    const QUrl url(m_baseURL + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        throw APIError::invalidConfiguration();
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);

    SessionTokenProvider *provider = m_auth.get();
    if (provider == nullptr) {
        throw NotSignedInError();
    }
    const QString token = co_await provider->getFreshJWT();
    if (!self) {
        throw cancelledError();
    }
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    if (contentType) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, *contentType);
    }
    co_return request;
}

QCoro::Task<int> KestroAPIService::sendRegistration(QByteArray body)
{
    QPointer<KestroAPIService> self(this);
    const QNetworkRequest request =
        co_await makeRequest(QStringLiteral("/api/interview-sessions"), QStringLiteral("application/json"));
    if (!self) {
        throw cancelledError();
    }
    QNetworkReply *reply = m_network->post(request, body);
    ReplyCleanup cleanup{reply};
    co_await reply;
    if (!self || m_closing || cleanup.reply.isNull()) {
        throw cancelledError();
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        co_return status.toInt();
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw URLError::fromReply(*reply);
    }
    throw APIError::httpError(-1);
}

QCoro::Task<> KestroAPIService::ensureMachineSession()
{
    QPointer<KestroAPIService> self(this);
    const QJsonObject object{
        {QStringLiteral("session_id"), getMachineId()},
        {QStringLiteral("metadata"),
         QJsonObject{{QStringLiteral("client"), QStringLiteral("kestro-interview-assistant-native")}}},
    };
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);

    int status = co_await sendRegistration(body);
    if (status == 401) {
        if (!self) {
            throw cancelledError();
        }
        // The token was refused: the retry fetches a new one. Only a first 401
        // is ever retried.
        if (SessionTokenProvider *provider = m_auth.get()) {
            provider->invalidateCachedJWT();
        }
        status = co_await sendRegistration(body);
        if (status == 401) {
            throw APIError::unauthorized();
        }
    }
    if (status == 409 || (status >= 200 && status <= 299)) {
        co_return;
    }
    throw APIError::httpError(status);
}
