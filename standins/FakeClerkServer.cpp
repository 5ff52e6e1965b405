#include "standins/FakeClerkServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>

namespace {

QJsonObject errorBody(const QString &code, const QString &message)
{
    return {{QStringLiteral("errors"),
             QJsonArray{QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}}};
}

QByteArray base64URL(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

FakeClerkServer::FakeClerkServer(QString publishableKey, bool development, QObject *parent)
    : QObject(parent)
    , m_publishableKey(std::move(publishableKey))
    , m_development(development)
    , m_tokenLifetime(std::chrono::seconds(60))
{
    m_http.setHandler([this](const FakeHttpRequest &request) { return handle(request); });
}

QList<FakeHttpRequest> FakeClerkServer::requestsTo(const QByteArray &pathSuffix) const
{
    QList<FakeHttpRequest> found;
    for (const FakeHttpRequest &request : m_http.requests()) {
        if (request.path.endsWith(pathSuffix)) {
            found.append(request);
        }
    }
    return found;
}

QString FakeClerkServer::makeJWT(const QDateTime &expiry, const QString &sessionId)
{
    const QByteArray header = base64URL(R"({"alg":"RS256","typ":"JWT"})");
    const QJsonObject payload{
        {QStringLiteral("exp"), static_cast<double>(expiry.toMSecsSinceEpoch()) / 1000.0},
        {QStringLiteral("sid"), sessionId}};
    const QByteArray body = base64URL(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(header + '.' + body + '.' + base64URL(QUuid::createUuid().toRfc4122()));
}

FakeHttpResponse FakeClerkServer::problem(const QString &text, int status, const QString &code)
{
    noteProblem(text);
    return FakeHttpResponse::json(status, errorBody(code, text));
}

void FakeClerkServer::noteProblem(const QString &text)
{
    if (m_recording) {
        m_problems.append(text);
    }
    Q_EMIT problemRecorded(text);
}

bool FakeClerkServer::hasAccount(const QString &email) const
{
    if (m_everyAddressHasAccount) {
        const qsizetype at = email.indexOf(u'@');
        return at > 0 && at < email.size() - 1;
    }
    return m_accounts.contains(email);
}

QString FakeClerkServer::issueToken(const QString &sessionId)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Expired tokens are of no use to anyone: forgotten, so the table stays
    // as small as the number of live ones.
    m_issuedTokens.removeIf([&now](const auto &entry) { return entry.value().expiry <= now; });
    const QDateTime expiry = m_tokenLifetime ? now.addSecs(m_tokenLifetime->count()) : m_tokenExpiry;
    const QString token = secret(makeJWT(expiry, sessionId));
    m_issuedTokens.insert(token, IssuedToken{sessionId, expiry});
    return token;
}

bool FakeClerkServer::isValidSessionToken(const QString &token) const
{
    const auto it = m_issuedTokens.constFind(token);
    return it != m_issuedTokens.constEnd() && m_sessions.contains(it->sessionId) &&
           it->expiry > QDateTime::currentDateTimeUtc();
}

FakeHttpResponse FakeClerkServer::handle(const FakeHttpRequest &request)
{
    if (auto it = m_scripted.find(request.path); it != m_scripted.end() && !it->isEmpty()) {
        return it->takeFirst();
    }
    if (request.method != "POST") {
        return problem(QStringLiteral("method %1").arg(QString::fromLatin1(request.method)), 405, "method");
    }
    if (request.header("Clerk-Publishable-Key") != m_publishableKey.toUtf8()) {
        return problem(QStringLiteral("publishable key header"), 401,
                       QStringLiteral("publishable_key_invalid"));
    }
    QStringList segments;
    for (const QByteArray &segment : request.path.split('/')) {
        segments.append(QString::fromUtf8(QByteArray::fromPercentEncoding(segment)));
    }
    // segments[0] is the empty text before the first slash.

    if (request.path == "/v1/dev_browser") {
        if (!m_development) {
            return problem(QStringLiteral("dev_browser with a production key"), 400, QStringLiteral("bad"));
        }
        if (request.header("Cookie") || request.header("Content-Type") || !request.query.isEmpty() ||
            !request.body.isEmpty()) {
            noteProblem(QStringLiteral("dev_browser request carries more than the key"));
        }
        // Characters that a query must encode, so that a careless client fails.
        const QString token =
            secret(QStringLiteral("dvb_%1+/=&;").arg(QUuid::createUuid().toString(QUuid::Id128)));
        m_devBrowserTokens.insert(token);
        return FakeHttpResponse::json(200, {{QStringLiteral("token"), token}});
    }

    if (m_development) {
        const QString given =
            request.query.queryItemValue(QStringLiteral("__clerk_db_jwt"), QUrl::FullyDecoded);
        if (m_adoptUnknownDevBrowsers && given.startsWith(QLatin1String("dvb_")) &&
            !m_devBrowserTokens.contains(given)) {
            m_devBrowserTokens.insert(given);
        }
        if (!m_devBrowserTokens.contains(given)) {
            return problem(QStringLiteral("missing or unknown __clerk_db_jwt on %1")
                               .arg(QString::fromLatin1(request.path)),
                           401, QStringLiteral("dev_browser_unauthenticated"));
        }
    }
    if (request.header("Content-Type") != "application/x-www-form-urlencoded") {
        noteProblem(QStringLiteral("content type on %1").arg(QString::fromLatin1(request.path)));
    }
    const QHash<QString, QString> form = request.formFields();

    if (request.path == "/v1/client/sign_ins") {
        if (request.header("Cookie")) {
            noteProblem(QStringLiteral("sign-in creation sent a cookie"));
        }
        if (form.value(QStringLiteral("strategy")) != QLatin1String("email_code")) {
            return problem(QStringLiteral("strategy"), 422, QStringLiteral("form_param_invalid"));
        }
        if (!m_signInFailures.isEmpty()) {
            return FakeHttpResponse::json(
                400, errorBody(m_signInFailures.takeFirst(), QStringLiteral("You're already signed in.")));
        }
        const QString email = form.value(QStringLiteral("identifier"));
        if (!hasAccount(email)) {
            return FakeHttpResponse::json(422, errorBody(QStringLiteral("form_identifier_not_found"),
                                                         QStringLiteral("Couldn't find your account.")));
        }
        const QString id = QStringLiteral("sia_%1").arg(++m_counter);
        const QByteArray clientToken =
            secret(QStringLiteral("client_%1").arg(QUuid::createUuid().toString(QUuid::Id128))).toUtf8();
        const QString code =
            m_fixedCode.isEmpty()
                ? secret(QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000, 1000000)))
                : secret(m_fixedCode);
        if (m_recording) {
            m_codes.insert(email, code);
        }
        m_signIns.insert(id, {email, code, clientToken});
        Q_EMIT signInStarted(email);
        const QJsonObject signIn{
            {QStringLiteral("id"), id},
            {QStringLiteral("status"), QStringLiteral("needs_first_factor")},
            {QStringLiteral("identifier"), email},
            {QStringLiteral("supported_first_factors"),
             QJsonArray{QJsonObject{{QStringLiteral("strategy"), QStringLiteral("email_code")},
                                    {QStringLiteral("email_address_id"), QStringLiteral("idn_1")}}}},
        };
        FakeHttpResponse response = FakeHttpResponse::json(
            200,
            {{QStringLiteral("response"), signIn},
             {QStringLiteral("client"), QJsonObject{{QStringLiteral("id"), QStringLiteral("client_resource")},
                                                    {QStringLiteral("sessions"), QJsonArray{}},
                                                    {QStringLiteral("sign_in"), signIn}}}});
        if (m_tokenInAuthorization) {
            response.headers.append({QByteArray("Authorization"), "Bearer " + clientToken});
        } else {
            response.headers.append({QByteArray("Set-Cookie"), QByteArray("__session_hint=1; Path=/")});
            response.headers.append(
                {QByteArray("Set-Cookie"), "__client=" + clientToken + "; Path=/; HttpOnly; SameSite=Lax"});
        }
        return response;
    }

    if (segments.size() == 6 && request.path.startsWith("/v1/client/sign_ins/") &&
        segments[5] == QLatin1String("attempt_first_factor")) {
        const auto it = m_signIns.constFind(segments[4]);
        if (it == m_signIns.constEnd()) {
            return FakeHttpResponse::json(
                404, errorBody(QStringLiteral("resource_not_found"), QStringLiteral("Not found.")));
        }
        if (request.cookie("__client") != it->clientToken) {
            return problem(QStringLiteral("attempt_first_factor without the client cookie"), 401,
                           QStringLiteral("client_not_found"));
        }
        if (form.value(QStringLiteral("strategy")) != QLatin1String("email_code")) {
            return problem(QStringLiteral("attempt strategy"), 422, QStringLiteral("form_param_invalid"));
        }
        if (form.value(QStringLiteral("code")) != it->code) {
            Q_EMIT wrongCode(it->email);
            return FakeHttpResponse::json(
                422, errorBody(QStringLiteral("form_code_incorrect"), QStringLiteral("Incorrect code")));
        }
        QString sessionId;
        do {
            // Never one adopted from an earlier run.
            sessionId = QStringLiteral("sess_%1").arg(++m_counter);
        } while (m_sessions.contains(sessionId));
        m_sessions.insert(sessionId, it->clientToken);
        Q_EMIT signedIn(it->email);
        return FakeHttpResponse::json(
            200,
            {{QStringLiteral("response"), QJsonObject{{QStringLiteral("id"), it.key()},
                                                      {QStringLiteral("status"), QStringLiteral("complete")},
                                                      {QStringLiteral("created_session_id"), sessionId}}}});
    }

    if (segments.size() == 6 && request.path.startsWith("/v1/client/sessions/")) {
        const QByteArray client = request.cookie("__client").value_or(QByteArray());
        if (m_adoptUnknownSessions && segments[4].startsWith(QLatin1String("sess_")) &&
            client.startsWith("client_") && !m_sessions.contains(segments[4])) {
            m_sessions.insert(segments[4], client);
        }
        const auto it = m_sessions.constFind(segments[4]);
        if (it == m_sessions.constEnd()) {
            return FakeHttpResponse::json(
                404, errorBody(QStringLiteral("resource_not_found"), QStringLiteral("No session.")));
        }
        if (request.cookie("__client") != *it) {
            return problem(QStringLiteral("session request without the client cookie"), 401,
                           QStringLiteral("client_not_found"));
        }
        if (!request.body.isEmpty()) {
            noteProblem(QStringLiteral("session request with a body"));
        }
        if (segments[5] == QLatin1String("tokens")) {
            return FakeHttpResponse::json(200, {{QStringLiteral("object"), QStringLiteral("token")},
                                                {QStringLiteral("jwt"), issueToken(it.key())}});
        }
        if (segments[5] == QLatin1String("remove")) {
            const QString id = it.key();
            m_sessions.remove(id);
            Q_EMIT signedOut();
            return FakeHttpResponse::json(
                200, {{QStringLiteral("response"),
                       QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("status"), QStringLiteral("removed")}}}});
        }
    }
    return FakeHttpResponse::json(
        404, errorBody(QStringLiteral("resource_not_found"), QStringLiteral("Not found.")));
}
