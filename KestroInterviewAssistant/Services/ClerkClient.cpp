#include "Services/ClerkClient.h"

#include "Models/JsonCoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>

namespace {

const QByteArray publishableKeyHeader = QByteArrayLiteral("Clerk-Publishable-Key");
const QString devBrowserQueryItem = QStringLiteral("__clerk_db_jwt");
const QString clientCookie = QStringLiteral("__client");

// An identifier from the service or the keychain becomes exactly one path
// segment: every reserved character is percent-encoded, and a segment that
// the path rules would read as a step (empty, "." or "..") is refused.
QString pathSegment(const QString &identifier)
{
    if (identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String("..")) {
        throw ClerkClient::Error::invalidResponse();
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

bool isUnreservedFormCharacter(char32_t c)
{
    if (c == U'-' || c == U'.' || c == U'_' || c == U'~') {
        return true;
    }
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QByteArray formPercentEncode(const QString &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        // The UTF-8 of the code point as the text holds it: made anew from
        // UCS-4, a lone U+FEFF would be taken for a byte-order mark and lost.
        const QByteArray bytes = QStringView(text).sliced(i, length).toUtf8();
        i += length;
        if (isUnreservedFormCharacter(c)) {
            out.append(bytes);
            continue;
        }
        for (const char byte : bytes) {
            out.append('%');
            out.append(
                QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0').toUpper());
        }
    }
    return out;
}

} // namespace

ClerkClient::Error::Error(Kind kind)
    : m_kind(kind)
{
    switch (m_kind) {
    case Kind::decoding:
        m_text = "The identity service sent an answer that could not be read.";
        break;
    case Kind::http:
        break;
    case Kind::invalidResponse:
        m_text = "The identity service sent an answer that could not be used.";
        break;
    }
}

ClerkClient::Error ClerkClient::Error::decoding(QString underlying)
{
    Error error(Kind::decoding);
    error.m_underlying = std::move(underlying);
    return error;
}

ClerkClient::Error ClerkClient::Error::http(int status, QByteArray body)
{
    Error error(Kind::http);
    error.m_status = status;
    error.m_body = std::move(body);
    // An error page (HTML from a proxy or the service's front) says nothing
    // the user can act on; its status does.
    error.m_text = "The identity service answered with an error (HTTP " + QByteArray::number(status) + ").";
    return error;
}

ClerkClient::Error ClerkClient::Error::invalidResponse()
{
    return Error(Kind::invalidResponse);
}

const char *ClerkClient::Error::what() const noexcept
{
    return m_text.constData();
}

ClerkClient::ClerkClient(ClerkConfig config, std::shared_ptr<ClerkHTTPExecutor> executor,
                         DevBrowserStorage storage)
    : m_config(std::move(config))
    , m_executor(std::move(executor))
    , m_storage(std::move(storage))
    , m_devBrowserToken(m_storage.load())
{}

void ClerkClient::clearDevBrowserToken()
{
    m_devBrowserToken.reset();
    m_storage.clear();
}

QByteArray ClerkClient::formEncode(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty()) {
            body.append('&');
        }
        body.append(formPercentEncode(name));
        body.append('=');
        body.append(formPercentEncode(value));
    }
    return body;
}

std::optional<QString> ClerkClient::extractClientToken(const ClerkHTTPResponse &response,
                                                       const QUrl &fallbackURL)
{
    if (const std::optional<QByteArray> authorization = response.header("Authorization");
        authorization && !authorization->isEmpty()) {
        const QString value = QString::fromUtf8(*authorization);
        if (value.startsWith(QLatin1String("Bearer "))) {
            return value.mid(7);
        }
        return value;
    }
    const QUrl url = response.url.value_or(fallbackURL);
    for (const QByteArray &line : response.headerValues("Set-Cookie")) {
        for (QNetworkCookie cookie : QNetworkCookie::parseCookies(line)) {
            cookie.normalize(url);
            if (cookie.name() == clientCookie.toLatin1()) {
                return QString::fromUtf8(cookie.value());
            }
        }
    }
    return std::nullopt;
}

QCoro::Task<> ClerkClient::ensureDevBrowser()
{
    if (!m_config.isDevelopment() || m_devBrowserToken) {
        co_return;
    }
    ClerkHTTPRequest request;
    request.url = m_config.frontendAPIURL();
    request.url.setPath(QStringLiteral("/v1/dev_browser"));
    request.method = QByteArrayLiteral("POST");
    request.headers = {{publishableKeyHeader, m_config.publishableKey().toUtf8()}};

    const std::shared_ptr<ClerkHTTPExecutor> executor = m_executor;
    QCoro::Task<ClerkHTTPResponse> sending = executor->execute(std::move(request));
    const ClerkHTTPResponse response = co_await sending;
    throwIfError(response);

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw DecodingError(parseError.errorString());
    }
    if (!document.isObject()) {
        throw Error::invalidResponse();
    }
    const QJsonObject object = document.object();
    QJsonValue token;
    if (object.contains(QLatin1String("token"))) {
        token = object.value(QLatin1String("token"));
    } else if (const QJsonValue inner = object.value(QLatin1String("response")); inner.isObject()) {
        token = inner.toObject().value(QLatin1String("token"));
    }
    if (!token.isString()) {
        throw Error::invalidResponse();
    }
    m_devBrowserToken = token.toString();
    m_storage.save(*m_devBrowserToken);
}

ClerkHTTPRequest ClerkClient::makeRequest(const QString &path, const QByteArray &method,
                                          const QByteArray &body,
                                          const std::optional<QString> &clientToken) const
{
    ClerkHTTPRequest request;
    QUrl url = m_config.frontendAPIURL();
    url.setPath(path, QUrl::TolerantMode);
    if (m_devBrowserToken) {
        // Encoded by hand: the query-item helpers leave "+" and ";" as they are.
        QUrl withToken = url;
        QString query = withToken.query(QUrl::FullyEncoded);
        if (!query.isEmpty()) {
            query.append(QLatin1Char('&'));
        }
        query.append(devBrowserQueryItem + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(*m_devBrowserToken)));
        withToken.setQuery(query, QUrl::StrictMode);
        url = withToken.isValid() ? withToken : url;
    }
    request.url = url;
    request.method = method;
    request.headers.append({publishableKeyHeader, m_config.publishableKey().toUtf8()});
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    if (clientToken && !clientToken->isEmpty()) {
        request.headers.append(
            {QByteArrayLiteral("Cookie"), (clientCookie + QLatin1Char('=') + *clientToken).toUtf8()});
    }
    request.body = body;
    return request;
}

void ClerkClient::throwIfError(const ClerkHTTPResponse &response) const
{
    if (response.statusCode >= 200 && response.statusCode <= 299) {
        return;
    }
    ClerkAPIError apiError;
    try {
        apiError = ClerkAPIError::fromJsonData(response.body);
    } catch (const DecodingError &) {
        throw Error::http(response.statusCode, response.body);
    }
    throw apiError;
}

QCoro::Task<ClerkSignInResult> ClerkClient::sendSignIn(ClerkHTTPRequest request,
                                                       std::optional<QString> givenToken)
{
    const std::shared_ptr<ClerkHTTPExecutor> executor = m_executor;
    QCoro::Task<ClerkHTTPResponse> sending = executor->execute(std::move(request));
    const ClerkHTTPResponse response = co_await sending;
    throwIfError(response);
    ClerkSignIn signIn;
    try {
        signIn = ClerkEnvelope<ClerkSignIn>::fromJsonData(response.body).response;
    } catch (const DecodingError &error) {
        throw Error::decoding(QString::fromUtf8(error.what()));
    }
    std::optional<QString> token = extractClientToken(response, m_config.frontendAPIURL());
    co_return ClerkSignInResult{std::move(signIn), token ? token : givenToken};
}

QCoro::Task<ClerkSignInResult> ClerkClient::createSignIn(QString email)
{
    QCoro::Task<> devBrowser = ensureDevBrowser();
    co_await devBrowser;
    const QByteArray body = formEncode(
        {{QStringLiteral("identifier"), email}, {QStringLiteral("strategy"), QStringLiteral("email_code")}});
    QCoro::Task<ClerkSignInResult> sending = sendSignIn(
        makeRequest(QStringLiteral("/v1/client/sign_ins"), "POST", body, std::nullopt), std::nullopt);
    co_return co_await sending;
}

QCoro::Task<ClerkSignInResult> ClerkClient::attemptFirstFactor(QString signInId, QString code,
                                                               std::optional<QString> clientToken)
{
    const QString path = QStringLiteral("/v1/client/sign_ins/") + pathSegment(signInId) +
                         QStringLiteral("/attempt_first_factor");
    QCoro::Task<> devBrowser = ensureDevBrowser();
    co_await devBrowser;
    const QByteArray body = formEncode(
        {{QStringLiteral("strategy"), QStringLiteral("email_code")}, {QStringLiteral("code"), code}});
    QCoro::Task<ClerkSignInResult> sending =
        sendSignIn(makeRequest(path, "POST", body, clientToken), clientToken);
    co_return co_await sending;
}

QCoro::Task<QString> ClerkClient::createSessionToken(QString sessionId, std::optional<QString> clientToken)
{
    const QString path =
        QStringLiteral("/v1/client/sessions/") + pathSegment(sessionId) + QStringLiteral("/tokens");
    QCoro::Task<> devBrowser = ensureDevBrowser();
    co_await devBrowser;
    const std::shared_ptr<ClerkHTTPExecutor> executor = m_executor;
    QCoro::Task<ClerkHTTPResponse> sending = executor->execute(makeRequest(path, "POST", {}, clientToken));
    const ClerkHTTPResponse response = co_await sending;
    throwIfError(response);
    try {
        co_return ClerkTokenResponse::fromJsonData(response.body).jwt;
    } catch (const DecodingError &error) {
        throw Error::decoding(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> ClerkClient::signOut(QString sessionId, std::optional<QString> clientToken)
{
    const QString path =
        QStringLiteral("/v1/client/sessions/") + pathSegment(sessionId) + QStringLiteral("/remove");
    QCoro::Task<> devBrowser = ensureDevBrowser();
    co_await devBrowser;
    const std::shared_ptr<ClerkHTTPExecutor> executor = m_executor;
    QCoro::Task<ClerkHTTPResponse> sending = executor->execute(makeRequest(path, "POST", {}, clientToken));
    const ClerkHTTPResponse response = co_await sending;
    throwIfError(response);
}
