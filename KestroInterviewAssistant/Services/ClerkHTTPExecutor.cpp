#include "Services/ClerkHTTPExecutor.h"

#include "Services/ClerkClient.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <cstring>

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

// A request body that is read once. The network layer sends a request again
// by itself when its connection drops before an answer; for a request that is
// not idempotent (a second sign-in mails a second code) it then has to read
// the body again, which this body refuses, and the request fails instead. An
// answer that asks for the body again at another place (307, 308) has its
// status on the reply by then, and gets it.
class OneShotBody final : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    [[nodiscard]] bool isSequential() const override { return true; }
    bool reset() override
    {
        const auto *reply = qobject_cast<const QNetworkReply *>(parent());
        const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (status != 307 && status != 308) {
            return false;
        }
        m_read = 0;
        return true;
    }
    [[nodiscard]] qint64 size() const override { return m_data.size(); }
    [[nodiscard]] qint64 bytesAvailable() const override { return m_data.size() - m_read; }
    [[nodiscard]] bool atEnd() const override { return m_read >= m_data.size(); }

protected:
    qint64 readData(char *out, qint64 maximum) override
    {
        const qint64 count = std::min(maximum, qint64(m_data.size()) - m_read);
        std::memcpy(out, m_data.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_read = 0;
};

bool isIdempotent(const QByteArray &method)
{
    for (const char *safe : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"}) {
        if (method.compare(safe, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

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

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    const bool resendable = isIdempotent(request.method);
    if (resendable) {
        reply.reset(m_session->sendCustomRequest(networkRequest, request.method, request.body));
    } else {
        // Sent once, each on a connection of its own: a kept-alive connection
        // that the service closed meanwhile cannot take it, so a drop means
        // the service may have seen it, and the caller hears of it.
        networkRequest.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto *body = new OneShotBody(request.body);
        reply.reset(m_session->sendCustomRequest(networkRequest, request.method, body));
        // It lives as long as the reply that reads it, and asks it about
        // the answer.
        body->setParent(reply.get());
    }
    QPointer<QNetworkReply> guard(reply.get());
    co_await reply.get();
    if (guard.isNull()) {
        (void)reply.release();
        throw ClerkNetworkError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The network layer wanted to send the request again because the
    // connection closed before an answer: that closing is the failure.
    if (!resendable && reply->error() == QNetworkReply::ContentReSendError && !status.isValid()) {
        throw ClerkNetworkError(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
    }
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
