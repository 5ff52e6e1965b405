#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

using HTTPHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct ClerkHTTPRequest
{
    QUrl url;
    QByteArray method = QByteArrayLiteral("POST");
    HTTPHeaders headers;
    QByteArray body;
    std::chrono::milliseconds timeout{60000};

    // The first value of the header; names compare without case.
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray &name) const;
};

struct ClerkHTTPResponse
{
    int statusCode = 0;
    // In the order received; a header sent several times appears as often.
    HTTPHeaders headers;
    // Where the answer came from, after any redirect.
    std::optional<QUrl> url;
    QByteArray body;

    // The first value of the header; names compare without case.
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray &name) const;
    // Every value of the header, in order.
    [[nodiscard]] QList<QByteArray> headerValues(const QByteArray &name) const;
};

// A transport failure: no connection, a time-out, a cancellation. Its text is
// the network layer's description without the request's query, which can
// carry a development-browser token.
class ClerkNetworkError : public std::exception
{
public:
    ClerkNetworkError(QNetworkReply::NetworkError code, QString description);

    [[nodiscard]] QNetworkReply::NetworkError code() const noexcept { return m_code; }
    [[nodiscard]] const QString &description() const noexcept { return m_description; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
    QByteArray m_utf8;
};

// Sends one request to the identity service and gives back its answer. Throws
// ClerkNetworkError when no answer arrives, ClerkClient::Error::invalidResponse
// when what came back is not an HTTP answer.
class ClerkHTTPExecutor
{
public:
    virtual ~ClerkHTTPExecutor() = default;
    [[nodiscard]] virtual QCoro::Task<ClerkHTTPResponse> execute(ClerkHTTPRequest request) = 0;
};

// The executor on QNetworkAccessManager. It keeps and attaches no cookie (the
// client sends "__client" itself), caches nothing, honours the request's
// time-out and follows a redirect only within the same origin. A request that
// is not idempotent (every POST) goes out once: a connection that drops
// before the answer fails it with the transport error, with no resend. It
// lives on the thread that made it.
class URLSessionClerkExecutor final : public ClerkHTTPExecutor
{
public:
    URLSessionClerkExecutor();
    ~URLSessionClerkExecutor() override;

    URLSessionClerkExecutor(const URLSessionClerkExecutor &) = delete;
    URLSessionClerkExecutor &operator=(const URLSessionClerkExecutor &) = delete;

    [[nodiscard]] QCoro::Task<ClerkHTTPResponse> execute(ClerkHTTPRequest request) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_session;
};
