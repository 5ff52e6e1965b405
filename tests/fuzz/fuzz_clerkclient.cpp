// Identity-service client responses: whatever status, headers and body come
// back, an operation ends with its result or with one of the client's own
// errors; it succeeds only on a 2xx answer; the client token is the one the
// answer carries; an identifier stays one path segment of the request to the
// configured host (or is refused before anything is sent); and a form field
// carries its text as typed.
#include "Services/ClerkClient.h"
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonObject>

FUZZ_SETUP

namespace {

const QString host = QStringLiteral("clerk.kestro.example");

class CannedExecutor final : public ClerkHTTPExecutor
{
public:
    QCoro::Task<ClerkHTTPResponse> execute(ClerkHTTPRequest request) override
    {
        requests.append(request);
        ClerkHTTPResponse answer = response;
        co_return answer;
    }

    ClerkHTTPResponse response;
    QList<ClerkHTTPRequest> requests;
};

struct Outcome
{
    bool done = false;
    bool ok = false;
    std::optional<QString> jwt;
    std::optional<ClerkSignInResult> signIn;
};

// The operations run to their end at once: the executor never waits.
QCoro::Task<> tokenFor(ClerkClient *client, QString sessionId, Outcome *outcome)
{
    try {
        outcome->jwt = co_await client->createSessionToken(sessionId, QStringLiteral("client-token"));
        outcome->ok = true;
    } catch (const ClerkClient::Error &) {
    } catch (const ClerkAPIError &) {
    }
    outcome->done = true;
}

QCoro::Task<> attempt(ClerkClient *client, QString signInId, Outcome *outcome)
{
    try {
        outcome->signIn =
            co_await client->attemptFirstFactor(signInId, QStringLiteral("424242"), std::nullopt);
        outcome->ok = true;
    } catch (const ClerkClient::Error &) {
    } catch (const ClerkAPIError &) {
    }
    outcome->done = true;
}

int statusFor(uint8_t choice, uint16_t raw)
{
    constexpr int usual[] = {200, 201, 204, 299, 300, 302, 400, 401, 403, 404, 422, 429, 500, 503};
    return choice < std::size(usual) ? usual[choice] : raw;
}

void checkRequestPath(const CannedExecutor &executor, const QString &identifier, const QString &prefix,
                      const QString &suffix)
{
    FUZZ_CHECK(executor.requests.size() == 1);
    const QUrl &url = executor.requests.first().url;
    FUZZ_CHECK(url.host() == host);
    const QString path = url.path(QUrl::FullyEncoded);
    FUZZ_CHECK(path.startsWith(prefix) && path.endsWith(suffix));
    const QString segment = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size());
    FUZZ_CHECK(!segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('?')) &&
               !segment.contains(QLatin1Char('#')));
    FUZZ_CHECK(segment != QLatin1String(".") && segment != QLatin1String(".."));
    FUZZ_CHECK(QByteArray::fromPercentEncoding(segment.toLatin1()) == identifier.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    ClerkHTTPResponse response;
    const uint8_t choice = input.byte();
    response.statusCode = statusFor(choice, input.number<uint16_t>());
    const int headerCount = input.byte() % 4;
    for (int i = 0; i < headerCount; ++i) {
        const uint8_t which = input.byte();
        const QByteArray name = which % 3 == 0   ? QByteArrayLiteral("Authorization")
                                : which % 3 == 1 ? QByteArrayLiteral("Set-Cookie")
                                                 : input.piece();
        response.headers.append({name, input.piece()});
    }
    const QString identifier = QString::fromUtf8(input.piece());
    response.body = input.rest();
    const bool success = response.statusCode >= 200 && response.statusCode <= 299;
    const bool refusedIdentifier =
        identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String("..");

    // A form field carries the text as typed, and nothing in it can end the
    // field or start another.
    const QByteArray form = ClerkClient::formEncode({{QStringLiteral("code"), identifier}});
    FUZZ_CHECK(form.startsWith("code="));
    const QByteArray value = form.mid(5);
    FUZZ_CHECK(!value.contains('&') && !value.contains('=') && !value.contains('+') && !value.contains(' '));
    FUZZ_CHECK(QByteArray::fromPercentEncoding(value) == identifier.toUtf8());

    const ClerkConfig config(QStringLiteral("pk_live_") +
                             QString::fromLatin1((host + QLatin1Char('$')).toUtf8().toBase64()));
    const DevBrowserStorage storage{[] { return std::optional<QString>(); }, [](const QString &) {}, [] {}};

    {
        auto executor = std::make_shared<CannedExecutor>();
        executor->response = response;
        ClerkClient client(config, executor, storage);
        Outcome outcome;
        (void)tokenFor(&client, identifier, &outcome);
        FUZZ_CHECK(outcome.done);
        if (refusedIdentifier) {
            FUZZ_CHECK(!outcome.ok && executor->requests.isEmpty());
        } else {
            checkRequestPath(*executor, identifier, QStringLiteral("/v1/client/sessions/"),
                             QStringLiteral("/tokens"));
        }
        if (outcome.ok) {
            FUZZ_CHECK(success);
            const QJsonValue jwt =
                QJsonDocument::fromJson(response.body).object().value(QStringLiteral("jwt"));
            FUZZ_CHECK(jwt.isString() && *outcome.jwt == jwt.toString());
        }
    }
    {
        auto executor = std::make_shared<CannedExecutor>();
        executor->response = response;
        ClerkClient client(config, executor, storage);
        Outcome outcome;
        (void)attempt(&client, identifier, &outcome);
        FUZZ_CHECK(outcome.done);
        if (refusedIdentifier) {
            FUZZ_CHECK(!outcome.ok && executor->requests.isEmpty());
        } else {
            checkRequestPath(*executor, identifier, QStringLiteral("/v1/client/sign_ins/"),
                             QStringLiteral("/attempt_first_factor"));
        }
        if (outcome.ok) {
            FUZZ_CHECK(success);
            const std::optional<QByteArray> authorization = response.header("Authorization");
            if (authorization && !authorization->isEmpty()) {
                QString expected = QString::fromUtf8(*authorization);
                if (expected.startsWith(QLatin1String("Bearer "))) {
                    expected = expected.mid(7);
                }
                FUZZ_CHECK(outcome.signIn->clientToken == std::optional<QString>(expected));
            }
        }
    }
    return 0;
}
