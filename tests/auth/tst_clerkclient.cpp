// The identity-service client against the stand-in server over real HTTP.
#include "Services/ClerkClient.h"
#include "fakes/ClerkTestStack.h"
#include "fakes/TaskRunner.h"

#include <QJsonArray>
#include <QTest>

Q_DECLARE_METATYPE(FakeHttpResponse)

namespace {

enum class Expect { ok, decoding, http, invalidResponse, apiError, parseError };

} // namespace
Q_DECLARE_METATYPE(Expect)

class TestClerkClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void developmentKeyFlow();
    void productionKey();
    void storedDevBrowserTokenWithProductionKey();
    void clientTokenInAuthorizationHeader();
    void clientTokenExtraction_data();
    void clientTokenExtraction();
    void identifiersAreOnePathSegment();
    void formEncoding();
    void formEncodingKeepsEveryCodePoint_data();
    void formEncodingKeepsEveryCodePoint();
    void badAnswers_data();
    void badAnswers();
    void executorKeepsNoCookies();
    void redirectsStayOnTheOrigin();
    void serverDown();
    void cutOffAnswer_data();
    void cutOffAnswer();
};

void TestClerkClient::developmentKeyFlow()
{
    ClerkTestStack stack(true);
    stack.server.addAccount("ada@kestro.example");

    auto created = runTask(stack.client->createSignIn("ada@kestro.example"));
    QVERIFY(created.ok());
    const auto requests = stack.server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].path, "/v1/dev_browser");
    QCOMPARE(requests[1].path, "/v1/client/sign_ins");
    QVERIFY(requests[1].query.hasQueryItem("__clerk_db_jwt"));
    QVERIFY(!requests[1].header("Cookie"));
    QCOMPARE(requests[1].formFields().value("identifier"), "ada@kestro.example");
    // The token came back in the "__client" cookie; stored in the keychain item.
    QVERIFY(created.value->clientToken.has_value());
    QVERIFY(created.value->clientToken->startsWith("client_"));
    QCOMPARE(stack.keychain->get("clerk_dev_browser_jwt"), stack.client->devBrowserToken());

    const QString code = stack.server.codeFor("ada@kestro.example");
    auto attempted =
        runTask(stack.client->attemptFirstFactor(created.value->signIn.id, code, created.value->clientToken));
    QVERIFY(attempted.ok());
    QCOMPARE(attempted.value->signIn.status, ClerkSignInStatus::complete);
    // No new client token in the answer: the given one is kept.
    QCOMPARE(attempted.value->clientToken, created.value->clientToken);
    const QString session = *attempted.value->signIn.createdSessionId;

    auto token = runTask(stack.client->createSessionToken(session, created.value->clientToken));
    QVERIFY(token.ok());
    QCOMPARE(token.value->count(QLatin1Char('.')), 2);
    auto removed = runTask(stack.client->signOut(session, created.value->clientToken));
    QVERIFY(removed.ok());
    QVERIFY(stack.server.activeSessions().isEmpty());

    // One development-browser request only; session requests have empty bodies.
    QCOMPARE(stack.server.requestsTo("/v1/dev_browser").size(), 1);
    for (const FakeHttpRequest &request :
         stack.server.requestsTo("/tokens") + stack.server.requestsTo("/remove")) {
        QCOMPARE(request.body.size(), 0);
        QCOMPARE(request.header("Content-Type"), "application/x-www-form-urlencoded");
    }
    QVERIFY2(stack.server.problems().isEmpty(), qPrintable(stack.server.problems().join("; ")));
}

void TestClerkClient::productionKey()
{
    ClerkTestStack stack(false);
    stack.server.addAccount("ada@kestro.example");
    QVERIFY(runTask(stack.client->createSignIn("ada@kestro.example")).ok());
    QCOMPARE(stack.server.requests().size(), 1);
    QVERIFY(!stack.server.requests()[0].query.hasQueryItem("__clerk_db_jwt"));
    QVERIFY(!stack.client->devBrowserToken());
    QVERIFY(stack.server.problems().isEmpty());
}

void TestClerkClient::storedDevBrowserTokenWithProductionKey()
{
    auto keychain = std::make_shared<InMemoryKeychain>();
    keychain->save("clerk_dev_browser_jwt", "dvb_old a&b");
    ClerkTestStack stack(false, keychain);
    stack.server.addAccount("ada@kestro.example");
    QVERIFY(runTask(stack.client->createSignIn("ada@kestro.example")).ok());
    QCOMPARE(stack.server.requests()[0].query.queryItemValue("__clerk_db_jwt", QUrl::FullyDecoded),
             "dvb_old a&b");

    stack.client->clearDevBrowserToken();
    QVERIFY(!stack.client->devBrowserToken());
    QVERIFY(!keychain->get("clerk_dev_browser_jwt"));
}

void TestClerkClient::clientTokenInAuthorizationHeader()
{
    ClerkTestStack stack(true);
    stack.server.addAccount("ada@kestro.example");
    stack.server.setClientTokenInAuthorizationHeader(true);
    auto created = runTask(stack.client->createSignIn("ada@kestro.example"));
    QVERIFY(created.ok());
    QVERIFY(created.value->clientToken->startsWith("client_"));
    auto attempted = runTask(stack.client->attemptFirstFactor(
        created.value->signIn.id, stack.server.codeFor("ada@kestro.example"), created.value->clientToken));
    QVERIFY(attempted.ok());
    QVERIFY(stack.server.problems().isEmpty());
}

void TestClerkClient::clientTokenExtraction_data()
{
    QTest::addColumn<HTTPHeaders>("headers");
    QTest::addColumn<std::optional<QString>>("token");
    QTest::newRow("bearer") << HTTPHeaders{{"authorization", "Bearer abc"}} << std::optional<QString>("abc");
    QTest::newRow("no bearer prefix")
        << HTTPHeaders{{"Authorization", "abc"}} << std::optional<QString>("abc");
    QTest::newRow("lower-case bearer is kept")
        << HTTPHeaders{{"Authorization", "bearer abc"}} << std::optional<QString>("bearer abc");
    QTest::newRow("empty header falls to the cookie")
        << HTTPHeaders{{"Authorization", ""}, {"Set-Cookie", "__client=c1; Path=/"}}
        << std::optional<QString>("c1");
    QTest::newRow("second cookie") << HTTPHeaders{{"Set-Cookie", "other=1"},
                                                  {"Set-Cookie", "__client=c2; HttpOnly"}}
                                   << std::optional<QString>("c2");
    QTest::newRow("similar name") << HTTPHeaders{{"Set-Cookie", "__client_uat=5"}}
                                  << std::optional<QString>();
    QTest::newRow("none") << HTTPHeaders{} << std::optional<QString>();
}

void TestClerkClient::clientTokenExtraction()
{
    QFETCH(HTTPHeaders, headers);
    QFETCH(std::optional<QString>, token);
    ClerkHTTPResponse response;
    response.statusCode = 200;
    response.headers = headers;
    QCOMPARE(ClerkClient::extractClientToken(response, QUrl("https://clerk.kestro.example")), token);
}

void TestClerkClient::identifiersAreOnePathSegment()
{
    ClerkTestStack stack(false);
    auto attempted = runTask(stack.client->attemptFirstFactor("sia_1/../../x?y#z", "123456", QString("tok")));
    QVERIFY(attempted.errorAs<ClerkAPIError>()); // the stand-in knows no such sign-in
    QCOMPARE(stack.server.requests().size(), 1);
    QCOMPARE(stack.server.requests()[0].path,
             "/v1/client/sign_ins/sia_1%2F..%2F..%2Fx%3Fy%23z/attempt_first_factor");
    QCOMPARE(stack.server.requests()[0].cookie("__client"), "tok");

    // A step of the path rules is never sent as an identifier.
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        auto token = runTask(stack.client->createSessionToken(id, std::nullopt));
        QCOMPARE(token.errorAs<ClerkClient::Error>()->kind(), ClerkClient::Error::Kind::invalidResponse);
    }
    QCOMPARE(stack.server.requests().size(), 1);
    // An empty client token sends no cookie.
    (void)runTask(stack.client->createSessionToken("sess_9", QString()));
    QVERIFY(!stack.server.requests().last().header("Cookie"));
}

void TestClerkClient::formEncoding()
{
    QCOMPARE(ClerkClient::formEncode({{"identifier", "a b@c.d~-_"}}), "identifier=a%20b%40c.d~-_");
    QCOMPARE(ClerkClient::formEncode({{"k", "1+2=3&4/é"}}), QByteArray("k=1%2B2%3D3%264%2F") + "é");
    QCOMPARE(ClerkClient::formEncode({{"a", "1"}, {"b", ""}}), "a=1&b=");
}

void TestClerkClient::formEncodingKeepsEveryCodePoint_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("U+FEFF alone") << QStringLiteral("\uFEFF") << QByteArray("%EF%BB%BF");
    QTest::newRow("U+FEFF inside a code") << QStringLiteral("12\uFEFF34") << QByteArray("12%EF%BB%BF34");
    QTest::newRow("U+FEFF before an address")
        << QStringLiteral("\uFEFFada@kestro.example") << QByteArray("%EF%BB%BFada%40kestro.example");
    QTest::newRow("U+FFFE") << QStringLiteral("a\uFFFE") << QByteArray("a%EF%BF%BE");
    QTest::newRow("letter outside the BMP")
        << QString::fromUcs4(U"x\U0001D400") << QByteArray("x\xF0\x9D\x90\x80");
    QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F600!") << QByteArray("%F0%9F%98%80%21");
    QTest::newRow("combining mark") << QStringLiteral("e\u0301") << QByteArray("e\xCC\x81");
}

void TestClerkClient::formEncodingKeepsEveryCodePoint()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    QCOMPARE(ClerkClient::formEncode({{"code", value}}), "code=" + encoded);
    // What the service decodes is the text as typed.
    QCOMPARE(QByteArray::fromPercentEncoding(encoded), value.toUtf8());
}

void TestClerkClient::badAnswers_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<FakeHttpResponse>("answer");
    QTest::addColumn<Expect>("expect");

    const QByteArray signIns = "/v1/client/sign_ins";
    const QByteArray devBrowser = "/v1/dev_browser";
    QTest::newRow("malformed JSON") << signIns
                                    << FakeHttpResponse::raw(200, "application/json", "{\"response\":")
                                    << Expect::decoding;
    QTest::newRow("no response") << signIns << FakeHttpResponse::json(200, {{"client", QJsonObject{}}})
                                 << Expect::decoding;
    QTest::newRow("unknown status") << signIns
                                    << FakeHttpResponse::json(
                                           200, {{"response", QJsonObject{{"id", "s"}, {"status", "x"}}}})
                                    << Expect::decoding;
    QTest::newRow("HTML error page") << signIns
                                     << FakeHttpResponse::raw(502, "text/html",
                                                              "<html><body>Bad gateway</body></html>")
                                     << Expect::http;
    QTest::newRow("status 300") << signIns << FakeHttpResponse::raw(300, "text/plain", "choices")
                                << Expect::http;
    QTest::newRow("status 299 is success")
        << signIns
        << FakeHttpResponse::json(299,
                                  {{"response", QJsonObject{{"id", "s"}, {"status", "needs_first_factor"}}}})
        << Expect::ok;
    QTest::newRow("error body") << signIns
                                << FakeHttpResponse::json(
                                       422,
                                       {{"errors", QJsonArray{QJsonObject{{"code", "c"}, {"message", "m"}}}}})
                                << Expect::apiError;
    QTest::newRow("error item without message")
        << signIns << FakeHttpResponse::json(422, {{"errors", QJsonArray{QJsonObject{{"code", "c"}}}}})
        << Expect::http;
    QTest::newRow("dev browser array")
        << devBrowser << FakeHttpResponse::raw(200, "application/json", "[\"t\"]") << Expect::invalidResponse;
    QTest::newRow("dev browser numeric token")
        << devBrowser << FakeHttpResponse::json(200, {{"token", 5}}) << Expect::invalidResponse;
    QTest::newRow("dev browser numeric token beside a nested one")
        << devBrowser
        << FakeHttpResponse::json(200, {{"token", 5}, {"response", QJsonObject{{"token", "t"}}}})
        << Expect::invalidResponse;
    QTest::newRow("dev browser no token")
        << devBrowser << FakeHttpResponse::json(200, {{"id", "x"}}) << Expect::invalidResponse;
    QTest::newRow("dev browser not JSON")
        << devBrowser << FakeHttpResponse::raw(200, "text/html", "<html/>") << Expect::parseError;
}

void TestClerkClient::badAnswers()
{
    QFETCH(QByteArray, path);
    QFETCH(FakeHttpResponse, answer);
    QFETCH(Expect, expect);

    ClerkTestStack stack(true);
    stack.server.addAccount("ada@kestro.example");
    stack.server.scriptNext(path, answer);
    auto outcome = runTask(stack.client->createSignIn("ada@kestro.example"));
    switch (expect) {
    case Expect::ok:
        QVERIFY(outcome.ok());
        break;
    case Expect::decoding:
        QCOMPARE(outcome.errorAs<ClerkClient::Error>()->kind(), ClerkClient::Error::Kind::decoding);
        break;
    case Expect::http: {
        const auto error = outcome.errorAs<ClerkClient::Error>();
        QVERIFY(error);
        QCOMPARE(error->kind(), ClerkClient::Error::Kind::http);
        QCOMPARE(error->status(), answer.status);
        QCOMPARE(error->body(), answer.body);
        break;
    }
    case Expect::invalidResponse:
        QCOMPARE(outcome.errorAs<ClerkClient::Error>()->kind(), ClerkClient::Error::Kind::invalidResponse);
        break;
    case Expect::apiError:
        QCOMPARE(outcome.errorAs<ClerkAPIError>()->errors.value(0).code, "c");
        break;
    case Expect::parseError:
        QVERIFY(outcome.errorAs<DecodingError>());
        break;
    }
    if (path == "/v1/dev_browser" && !outcome.ok()) {
        // The operation ended before its own request; nothing was stored.
        QCOMPARE(stack.server.requests().size(), 1);
        QVERIFY(!stack.client->devBrowserToken());
        QVERIFY(!stack.keychain->get("clerk_dev_browser_jwt"));
    }
}

// The server sets cookies on every sign-in answer; the next request carries
// none of them, because the executor keeps nothing.
void TestClerkClient::executorKeepsNoCookies()
{
    ClerkTestStack stack(false);
    stack.server.addAccount("ada@kestro.example");
    QVERIFY(runTask(stack.client->createSignIn("ada@kestro.example")).ok());
    QVERIFY(runTask(stack.client->createSignIn("ada@kestro.example")).ok());
    QCOMPARE(stack.server.requests().size(), 2);
    QVERIFY(!stack.server.requests()[1].header("Cookie"));
    QVERIFY(stack.server.problems().isEmpty());
}

void TestClerkClient::redirectsStayOnTheOrigin()
{
    FakeHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.setHandler([](const FakeHttpRequest &) {
        return FakeHttpResponse::json(200, {{"jwt", "stolen"}});
    });

    ClerkTestStack stack(false);
    FakeHttpResponse away = FakeHttpResponse::raw(307, "text/plain", "moved");
    away.headers.append(
        {QByteArray("Location"), "http://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/tokens"});
    stack.server.scriptNext("/v1/client/sessions/sess_1/tokens", away);
    auto outcome = runTask(stack.client->createSessionToken("sess_1", QString("tok")));
    QVERIFY(!outcome.ok());
    QVERIFY(elsewhere.requests().isEmpty());

    FakeHttpResponse here = FakeHttpResponse::raw(307, "text/plain", "moved");
    here.headers.append({QByteArray("Location"), QByteArray("/v1/other")});
    stack.server.scriptNext("/v1/client/sessions/sess_1/tokens", here);
    stack.server.scriptNext("/v1/other", FakeHttpResponse::json(200, {{"jwt", "a.b.c"}}));
    auto followed = runTask(stack.client->createSessionToken("sess_1", QString("tok")));
    QVERIFY(followed.ok());
    QCOMPARE(*followed.value, "a.b.c");
}

void TestClerkClient::serverDown()
{
    ClerkTestStack stack(true);
    stack.client->clearDevBrowserToken();
    stack.keychain->save("clerk_dev_browser_jwt", "dvb_secret");
    auto client = stack.makeClient();
    stack.server.close();
    auto outcome = runTask(client->createSessionToken("sess_1", QString("tok")));
    const auto error = outcome.errorAs<ClerkNetworkError>();
    QVERIFY(error);
    QVERIFY(!error->description().isEmpty());
    QVERIFY(!error->description().contains("dvb_secret"));
}

void TestClerkClient::cutOffAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("success status") << 200;
    QTest::newRow("failure status") << 422;
}

// The connection drops after the status line and part of the body: that is a
// failed transfer, whatever the status said.
void TestClerkClient::cutOffAnswer()
{
    QFETCH(int, status);
    ClerkTestStack stack(false);
    FakeHttpResponse cut;
    cut.status = status;
    cut.headers = {{QByteArray("Content-Type"), QByteArray("application/json")},
                   {QByteArray("Content-Length"), QByteArray("400")}};
    cut.bodyPieces = {QByteArray(R"({"jwt":"a.b)")};
    stack.server.scriptNext("/v1/client/sessions/sess_1/tokens", cut);
    auto outcome = runTask(stack.client->createSessionToken("sess_1", QString("tok")));
    QVERIFY(!outcome.ok());
    const auto error = outcome.errorAs<ClerkNetworkError>();
    QVERIFY(error);
    QCOMPARE(error->code(), QNetworkReply::RemoteHostClosedError);
}

QTEST_GUILESS_MAIN(TestClerkClient)
#include "tst_clerkclient.moc"
