// The account service on the real client, over real HTTP to the stand-in
// server, with the in-memory keychain and (under scripts/test) the Secret
// Service.
#include "Platform/Linux/SecretServiceKeychain.h"
#include "Services/ClerkAuthService.h"
#include "Utilities/JWT.h"
#include "fakes/ClerkTestStack.h"
#include "fakes/TaskRunner.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

const QString ada = QStringLiteral("ada@kestro.example");
const QString bea = QStringLiteral("bea@kestro.example");

QStringList capturedLines;
QMutex capturedMutex;

void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker lock(&capturedMutex);
    capturedLines.append(QString::fromUtf8(context.category ? context.category : "") + QLatin1Char(' ') +
                         message);
}

// The session a token was issued for (the stand-in puts it into "sid").
QString sessionOf(const QString &jwt)
{
    const QByteArray payload = QByteArray::fromBase64(jwt.split(QLatin1Char('.')).value(1).toLatin1(),
                                                      QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object().value(QLatin1String("sid")).toString();
}

bool signIn(ClerkTestStack &stack, ClerkAuthService &auth, const QString &email)
{
    stack.server.addAccount(email);
    if (!runTask(auth.startSignIn(email)).ok()) {
        return false;
    }
    return runTask(auth.verifyCode(stack.server.codeFor(email))).ok();
}

} // namespace

class TestClerkAuthService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signInAndRestore_data();
    void signInAndRestore();
    void restoreNeedsAllThreeItems_data();
    void restoreNeedsAllThreeItems();
    void tokenReuse_data();
    void tokenReuse();
    void tokensLiveAMinuteFromTheirIssue();
    void tokenAtTheEndsOfTime_data();
    void tokenAtTheEndsOfTime();
    void notSignedIn();
    void sessionExistsRetry();
    void sessionExistsTwice();
    void unknownAddress();
    void noEmailCodeFactor();
    void verifyFailures_data();
    void verifyFailures();
    void tokenFailuresKeepState_data();
    void tokenFailuresKeepState();
    void signOutWhileServerDown();
    void tokenNeverCrossesAccounts();
    void noSecretInLogs();
};

void TestClerkAuthService::signInAndRestore_data()
{
    QTest::addColumn<bool>("secretService");
    QTest::newRow("in memory") << false;
    QTest::newRow("secret service") << true;
}

void TestClerkAuthService::signInAndRestore()
{
    QFETCH(bool, secretService);
    std::shared_ptr<KeychainService> keychain;
    if (secretService) {
        if (qEnvironmentVariableIsEmpty("KESTRO_SECRET_SERVICE")) {
            QSKIP("no Secret Service in this session (scripts/test starts one)");
        }
        keychain = std::make_shared<SecretServiceKeychain>(QStringLiteral("com.kestro.vettora.test.") +
                                                           QUuid::createUuid().toString(QUuid::Id128));
    } else {
        keychain = std::make_shared<InMemoryKeychain>();
    }
    ClerkTestStack stack(true, keychain);
    auto auth = stack.makeAuth();
    QSignalSpy states(auth.get(), &ClerkAuthService::stateChanged);

    stack.server.addAccount(ada);
    QVERIFY(runTask(auth->startSignIn(ada)).ok());
    QVERIFY(auth->pendingSignInId().has_value());
    QCOMPARE(auth->pendingEmail(), std::optional(ada));
    QVERIFY(!auth->state().isSignedIn());
    QVERIFY(keychain->get("clerk_client_token")->startsWith("client_"));

    QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
    QVERIFY(auth->state().isSignedIn());
    QCOMPARE(auth->state().email(), ada);
    QCOMPARE(states.size(), 1);
    QVERIFY(!auth->pendingSignInId());
    QVERIFY(!auth->pendingEmail());
    const QString session = auth->state().sessionId();
    QCOMPARE(keychain->get("clerk_session_id"), std::optional(session));
    QCOMPARE(keychain->get("clerk_user_email"), std::optional(ada));

    // The warm-up fetched one token; the next ask is answered from memory.
    QCOMPARE(stack.server.requestsTo("/tokens").size(), 1);
    auto jwt = runTask(auth->getFreshJWT());
    QVERIFY(jwt.ok());
    QCOMPARE(sessionOf(*jwt.value), session);
    QCOMPARE(stack.server.requestsTo("/tokens").size(), 1);

    // A new service on the same keychain comes back signed in and can fetch.
    auto restored = std::make_unique<ClerkAuthService>(stack.makeClient(), keychain);
    QCOMPARE(restored->state(), ClerkAuthState::signedIn(ada, session));
    auto again = runTask(restored->getFreshJWT());
    QVERIFY(again.ok());
    QCOMPARE(stack.server.requestsTo("/tokens").size(), 2);

    QVERIFY(runTask(restored->signOut()).ok());
    for (const char *item :
         {"clerk_client_token", "clerk_session_id", "clerk_user_email", "clerk_dev_browser_jwt"}) {
        QVERIFY2(!keychain->get(item), item);
    }
    QVERIFY(stack.server.activeSessions().isEmpty());
    QVERIFY2(stack.server.problems().isEmpty(), qPrintable(stack.server.problems().join("; ")));
}

void TestClerkAuthService::restoreNeedsAllThreeItems_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("signedIn");
    const QStringList all{"clerk_client_token", "clerk_session_id", "clerk_user_email"};
    QTest::newRow("all three") << all << true;
    QTest::newRow("no client token") << QStringList{all[1], all[2]} << false;
    QTest::newRow("no session") << QStringList{all[0], all[2]} << false;
    QTest::newRow("no e-mail") << QStringList{all[0], all[1]} << false;
}

void TestClerkAuthService::restoreNeedsAllThreeItems()
{
    QFETCH(QStringList, items);
    QFETCH(bool, signedIn);
    auto keychain = std::make_shared<InMemoryKeychain>();
    for (const QString &item : items) {
        // The client token may be the empty string and still counts.
        keychain->save(item, item == "clerk_client_token" ? QString() : item + "-value");
    }
    ClerkTestStack stack(false, keychain);
    auto auth = stack.makeAuth();
    QCOMPARE(auth->state().isSignedIn(), signedIn);
    if (signedIn) {
        QCOMPARE(auth->state(), ClerkAuthState::signedIn("clerk_user_email-value", "clerk_session_id-value"));
    }
}

void TestClerkAuthService::tokenReuse_data()
{
    QTest::addColumn<qint64>("msecondsLeft");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("a minute left") << qint64(60000) << true << false;
    QTest::newRow("exactly 15 s left") << qint64(15000) << true << false;
    QTest::newRow("14.9 s left") << qint64(14900) << true << true;
    QTest::newRow("expired") << qint64(-1000) << true << true;
    QTest::newRow("not a JWT") << qint64(60000) << false << true;
}

void TestClerkAuthService::tokenReuse()
{
    QFETCH(qint64, msecondsLeft);
    QFETCH(bool, readable);
    QFETCH(bool, fetched);

    const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(4'000'000'000'000, Qt::UTC);
    auto now = std::make_shared<QDateTime>(expiry.addMSecs(-60000));
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth([now] { return *now; });
    stack.server.setTokenExpiry(expiry);
    stack.server.addAccount(ada);
    QVERIFY(runTask(auth->startSignIn(ada)).ok());
    const QByteArray tokensPath = "/v1/client/sessions/sess_2/tokens";
    if (!readable) {
        stack.server.scriptNext(tokensPath, FakeHttpResponse::json(200, {{"jwt", "not-a-jwt"}}));
    }
    QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
    QCOMPARE(auth->state().sessionId(), "sess_2");
    QCOMPARE(stack.server.requestsTo("/tokens").size(), 1);

    *now = expiry.addMSecs(-msecondsLeft);
    auto jwt = runTask(auth->getFreshJWT());
    QVERIFY(jwt.ok());
    QCOMPARE(stack.server.requestsTo("/tokens").size(), fetched ? 2 : 1);
    QCOMPARE(JWT::expiry(*jwt.value), expiry);

    // invalidateCachedJWT() always leads to a fetch.
    auth->invalidateCachedJWT();
    QVERIFY(runTask(auth->getFreshJWT()).ok());
    QCOMPARE(stack.server.requestsTo("/tokens").size(), fetched ? 3 : 2);
}

void TestClerkAuthService::tokensLiveAMinuteFromTheirIssue()
{
    // As the identity service makes them, each token is good for a minute
    // from when it was made, however long the stand-in has run (a test that
    // outlasts a minute on a loaded machine still signs in and connects).
    ClerkTestStack stack(true);
    const QDateTime made = QDateTime::currentDateTimeUtc();
    auto auth = stack.makeAuth();
    stack.server.addAccount(ada);
    QTRY_VERIFY(QDateTime::currentDateTimeUtc() > made.addMSecs(20));
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    QVERIFY(runTask(auth->startSignIn(ada)).ok());
    QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
    auto jwt = runTask(auth->getFreshJWT());
    QVERIFY(jwt.ok());
    const QDateTime expiry = JWT::expiry(*jwt.value);
    QVERIFY2(expiry >= asked.addSecs(60) && expiry <= QDateTime::currentDateTimeUtc().addSecs(60),
             qPrintable(expiry.toString(Qt::ISODateWithMs)));
    QVERIFY(stack.server.isValidSessionToken(*jwt.value));
}

void TestClerkAuthService::tokenAtTheEndsOfTime_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("exp far in the past") << QByteArray(R"({"exp":-1e300})") << true;
    QTest::newRow("exp before every date") << QByteArray(R"({"exp":-9300000000000000})") << true;
    QTest::newRow("exp far in the future") << QByteArray(R"({"exp":1e300})") << false;
}

void TestClerkAuthService::tokenAtTheEndsOfTime()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, fetched);

    ClerkTestStack stack(true);
    auto auth = stack.makeAuth([] { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC); });
    stack.server.setTokenExpiry(QDateTime::fromMSecsSinceEpoch(1'700'000'060'000, Qt::UTC));
    stack.server.addAccount(ada);
    QVERIFY(runTask(auth->startSignIn(ada)).ok());
    const QString cached = QStringLiteral("eyJhbGciOiJub25lIn0.%1.c2ln")
                               .arg(QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding |
                                                                         QByteArray::OmitTrailingEquals)));
    stack.server.scriptNext("/v1/client/sessions/sess_2/tokens",
                            FakeHttpResponse::json(200, {{"jwt", cached}}));
    QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
    QCOMPARE(stack.server.requestsTo("/tokens").size(), 1);

    // A long-expired token is fetched anew, one that never expires is kept.
    auto jwt = runTask(auth->getFreshJWT());
    QVERIFY(jwt.ok());
    QCOMPARE(stack.server.requestsTo("/tokens").size(), fetched ? 2 : 1);
    QCOMPARE(*jwt.value == cached, !fetched);
}

void TestClerkAuthService::notSignedIn()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    auto jwt = runTask(auth->getFreshJWT());
    QCOMPARE(jwt.errorAs<ClerkAuthService::Error>()->code(), ClerkAuthService::Error::Code::notSignedIn);
    auto verified = runTask(auth->verifyCode("123456"));
    QCOMPARE(verified.errorAs<ClerkAuthService::Error>()->code(),
             ClerkAuthService::Error::Code::signInDidNotComplete);
    QVERIFY(stack.server.requests().isEmpty());

    // Signing out while signed out asks nothing and still publishes.
    QSignalSpy states(auth.get(), &ClerkAuthService::stateChanged);
    QVERIFY(runTask(auth->signOut()).ok());
    QCOMPARE(states.size(), 1);
    QVERIFY(stack.server.requests().isEmpty());
}

void TestClerkAuthService::sessionExistsRetry()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    QVERIFY(signIn(stack, *auth, ada));
    const QString oldDevBrowser = *stack.client->devBrowserToken();
    QSignalSpy states(auth.get(), &ClerkAuthService::stateChanged);

    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    stack.server.failNextSignInWith("session_exists");
    auto started = runTask(auth->startSignIn(ada));
    qInstallMessageHandler(previous);

    QVERIFY(started.ok());
    QCOMPARE(
        capturedLines,
        QStringList{"kestro.auth [ClerkAuth] session_exists on createSignIn — clearing dev-browser token and "
                    "retrying once"});
    QVERIFY(!auth->state().isSignedIn());
    QCOMPARE(states.size(), 1);
    QVERIFY(auth->pendingSignInId().has_value());
    QVERIFY(!stack.keychain->get("clerk_session_id"));
    QVERIFY(!stack.keychain->get("clerk_user_email"));
    QVERIFY(stack.keychain->get("clerk_client_token")->startsWith("client_"));
    // A new development browser was fetched for the second call.
    QCOMPARE(stack.server.requestsTo("/v1/dev_browser").size(), 2);
    QVERIFY(*stack.client->devBrowserToken() != oldDevBrowser);
    QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
    QVERIFY(auth->state().isSignedIn());
}

void TestClerkAuthService::sessionExistsTwice()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    stack.server.addAccount(ada);
    stack.server.failNextSignInWith("client_state_invalid");
    stack.server.failNextSignInWith("session_exists");
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    auto started = runTask(auth->startSignIn(ada));
    qInstallMessageHandler(previous);
    const auto error = started.errorAs<ClerkAPIError>();
    QVERIFY(error);
    QCOMPARE(error->errors.value(0).code, "session_exists");
    QCOMPARE(stack.server.requestsTo("/v1/client/sign_ins").size(), 2);
    QVERIFY(!auth->pendingSignInId());
    QVERIFY(!stack.keychain->get("clerk_client_token"));
}

void TestClerkAuthService::unknownAddress()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    auto started = runTask(auth->startSignIn("nobody@kestro.example"));
    QCOMPARE(started.errorAs<ClerkAPIError>()->errors.value(0).code, "form_identifier_not_found");
    QVERIFY(!auth->pendingSignInId());
    QVERIFY(!stack.keychain->get("clerk_client_token"));
}

void TestClerkAuthService::noEmailCodeFactor()
{
    ClerkTestStack stack(false);
    auto auth = stack.makeAuth();
    stack.server.scriptNext(
        "/v1/client/sign_ins",
        FakeHttpResponse::json(
            200, {{"response", QJsonObject{{"id", "sia_1"},
                                           {"status", "needs_first_factor"},
                                           {"supported_first_factors",
                                            QJsonArray{QJsonObject{{"strategy", "password"}}}}}}}));
    auto started = runTask(auth->startSignIn(ada));
    QCOMPARE(started.errorAs<ClerkAuthService::Error>()->code(),
             ClerkAuthService::Error::Code::emailCodeNotSupported);
    QVERIFY(!stack.keychain->get("clerk_client_token"));
    QVERIFY(!auth->pendingSignInId());
}

Q_DECLARE_METATYPE(FakeHttpResponse)

void TestClerkAuthService::verifyFailures_data()
{
    QTest::addColumn<FakeHttpResponse>("answer");
    QTest::newRow("second factor needed") << FakeHttpResponse::json(
        200, {{"response", QJsonObject{{"id", "sia_1"}, {"status", "needs_second_factor"}}}});
    QTest::newRow("complete without a session")
        << FakeHttpResponse::json(200, {{"response", QJsonObject{{"id", "sia_1"}, {"status", "complete"}}}});
    QTest::newRow("malformed JSON") << FakeHttpResponse::raw(200, "application/json", "{");
    QTest::newRow("HTML error page") << FakeHttpResponse::raw(500, "text/html", "<h1>Internal error</h1>");
    QTest::newRow("wrong code") << FakeHttpResponse();
}

void TestClerkAuthService::verifyFailures()
{
    QFETCH(FakeHttpResponse, answer);
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    stack.server.addAccount(ada);
    QVERIFY(runTask(auth->startSignIn(ada)).ok());
    const bool wrongCode = answer.body.isEmpty();
    if (!wrongCode) {
        stack.server.scriptNext("/v1/client/sign_ins/sia_1/attempt_first_factor", answer);
    }
    auto verified = runTask(auth->verifyCode(wrongCode ? "000000" : stack.server.codeFor(ada)));
    QVERIFY(!verified.ok());
    // The pending sign-in stays for another code; nothing is stored.
    QCOMPARE(auth->pendingSignInId(), std::optional<QString>("sia_1"));
    QCOMPARE(auth->pendingEmail(), std::optional(ada));
    QVERIFY(!auth->state().isSignedIn());
    QVERIFY(!stack.keychain->get("clerk_session_id"));
    QVERIFY(!stack.keychain->get("clerk_user_email"));
    QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
}

void TestClerkAuthService::tokenFailuresKeepState_data()
{
    QTest::addColumn<FakeHttpResponse>("answer");
    QTest::newRow("no jwt") << FakeHttpResponse::json(200, {{"object", "token"}});
    QTest::newRow("null jwt") << FakeHttpResponse::json(200, {{"jwt", QJsonValue::Null}});
    QTest::newRow("malformed JSON") << FakeHttpResponse::raw(200, "application/json", "{\"jwt\": ");
    QTest::newRow("HTML page") << FakeHttpResponse::raw(503, "text/html", "<html>down</html>");
    QTest::newRow("session refused") << FakeHttpResponse::json(
        401, {{"errors",
               QJsonArray{QJsonObject{{"code", "authentication_invalid"}, {"message", "Unauthorized"}}}}});
}

// A failed warm-up still signs in; a failed fetch leaves state and cache.
void TestClerkAuthService::tokenFailuresKeepState()
{
    QFETCH(FakeHttpResponse, answer);
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    stack.server.addAccount(ada);
    QVERIFY(runTask(auth->startSignIn(ada)).ok());
    stack.server.scriptNext("/v1/client/sessions/sess_2/tokens", answer);
    stack.server.scriptNext("/v1/client/sessions/sess_2/tokens", answer);
    QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
    QVERIFY(auth->state().isSignedIn());

    auto jwt = runTask(auth->getFreshJWT());
    QVERIFY(!jwt.ok());
    QVERIFY(jwt.errorAs<ClerkClient::Error>() || jwt.errorAs<ClerkAPIError>());
    QVERIFY(auth->state().isSignedIn());
    auto recovered = runTask(auth->getFreshJWT());
    QVERIFY(recovered.ok());
}

void TestClerkAuthService::signOutWhileServerDown()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    QVERIFY(signIn(stack, *auth, ada));
    stack.server.close();
    QSignalSpy states(auth.get(), &ClerkAuthService::stateChanged);
    QVERIFY(runTask(auth->signOut()).ok());
    QCOMPARE(states.size(), 1);
    QVERIFY(!auth->state().isSignedIn());
    QVERIFY(stack.keychain->get("clerk_client_token") == std::nullopt);
    QVERIFY(stack.keychain->get("clerk_session_id") == std::nullopt);
    QVERIFY(stack.keychain->get("clerk_dev_browser_jwt") == std::nullopt);
    QCOMPARE(runTask(auth->getFreshJWT()).errorAs<ClerkAuthService::Error>()->code(),
             ClerkAuthService::Error::Code::notSignedIn);
}

// A token fetched for one account, even one that lands after the sign-out,
// is never handed out for the next.
void TestClerkAuthService::tokenNeverCrossesAccounts()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    QVERIFY(signIn(stack, *auth, ada));
    const QString first = auth->state().sessionId();
    auth->invalidateCachedJWT();
    QCoro::Task<QString> inFlight = auth->getFreshJWT();
    QVERIFY(runTask(auth->signOut()).ok());
    (void)runTask(std::move(inFlight));

    QVERIFY(signIn(stack, *auth, bea));
    const QString second = auth->state().sessionId();
    QVERIFY(first != second);
    auto jwt = runTask(auth->getFreshJWT());
    QVERIFY(jwt.ok());
    QCOMPARE(sessionOf(*jwt.value), second);
}

void TestClerkAuthService::noSecretInLogs()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    QString printed;
    ClerkTestStack stack(true);
    {
        StdoutCapture out;
        auto auth = stack.makeAuth();
        QVERIFY(signIn(stack, *auth, ada));
        QVERIFY(runTask(auth->getFreshJWT()).ok());
        stack.server.failNextSignInWith("identifier_already_signed_in");
        QVERIFY(runTask(auth->startSignIn(ada)).ok());
        QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
        QVERIFY(runTask(auth->signOut()).ok());
        printed = out.text();
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const QString everything = capturedLines.join(QLatin1Char('\n')) + QLatin1Char('\n') + printed;
    QVERIFY(capturedLines.size() >= 1); // the retry line
    QVERIFY(stack.server.secrets().size() >= 6);
    for (const QString &secret : stack.server.secrets()) {
        QVERIFY2(!everything.contains(secret), qPrintable(QStringLiteral("a secret reached the log")));
        QVERIFY(!everything.contains(QString::fromLatin1(QUrl::toPercentEncoding(secret))));
    }
    QVERIFY(!everything.contains(QLatin1String("__clerk_db_jwt")));
    QVERIFY(!everything.contains(QLatin1String("__client=")));
}

QTEST_GUILESS_MAIN(TestClerkAuthService)
#include "tst_clerkauthservice.moc"
