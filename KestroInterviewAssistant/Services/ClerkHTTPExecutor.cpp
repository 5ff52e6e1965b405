#include "Services/ClerkHTTPExecutor.h"

#include "Services/ClerkClient.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

namespace {

std::optional<QByteArray> firstHeader(const HTTPHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// A jar that keeps nothing and offers nothing.
class NoCookieJar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    [[nodiscard]] QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    bool insertCookie(const QNetworkCookie &) override { return false; }
    bool updateCookie(const QNetworkCookie &) override { return false; }
};

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply != nullptr) {
            reply->deleteLater();
        }
    }
};

QString withoutQuery(QString text, const QUrl &url)
{
    const QString bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    for (const QString &form : {url.toString(), QString::fromUtf8(url.toEncoded())}) {
        if (!form.isEmpty()) {
            text.replace(form, bare);
        }
    }
    return text;
}

} // namespace

std::optional<QByteArray> ClerkHTTPRequest::header(const QByteArray &name) const
{
    return firstHeader(headers, name);
}

std::optional<QByteArray> ClerkHTTPResponse::header(const QByteArray &name) const
{
    return firstHeader(headers, name);
}

QList<QByteArray> ClerkHTTPResponse::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            values.append(value);
        }
    }
    return values;
}

ClerkNetworkError::ClerkNetworkError(QNetworkReply::NetworkError code, QString description)
    : m_code(code)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{}

URLSessionClerkExecutor::URLSessionClerkExecutor()
    : m_session(std::make_unique<QNetworkAccessManager>())
{
    m_session->setCookieJar(new NoCookieJar(m_session.get()));
    m_session->setCache(nullptr);
    m_session->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

URLSessionClerkExecutor::~URLSessionClerkExecutor() = default;

QCoro::Task<ClerkHTTPResponse> URLSessionClerkExecutor::execute(ClerkHTTPRequest request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setTransferTimeout(static_cast<int>(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        m_session->sendCustomRequest(networkRequest, request.method, request.body));
    QPointer<QNetworkReply> guard(reply.get());
    co_await reply.get();
    if (guard.isNull()) {
        (void)reply.release();
        throw ClerkNetworkError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A connection that drops or times out after the status line is still a
    // failed transfer, not an answer with a cut-off body. Failure statuses
    // come as errors from ContentAccessDeniedError on and stay answers.
    const QNetworkReply::NetworkError failure = reply->error();
    const bool transportFailed =
        failure != QNetworkReply::NoError && failure <= QNetworkReply::UnknownNetworkError;
    if (!status.isValid() || transportFailed) {
        if (failure != QNetworkReply::NoError) {
            throw ClerkNetworkError(failure, withoutQuery(reply->errorString(), request.url));
        }
        throw ClerkClient::Error::invalidResponse();
    }

    ClerkHTTPResponse response;
    response.statusCode = status.toInt();
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        // The network layer joins repeated Set-Cookie headers with line breaks.
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &line : value.split('\n')) {
                response.headers.append({name, line});
            }
        } else {
            response.headers.append({name, value});
        }
    }
    if (reply->url().isValid()) {
        response.url = reply->url();
    }
    response.body = reply->readAll();
    co_return response;
}
