#include "Models/APIError.h"
#include "Services/WebSocketService.h"
#include "Utilities/WAVEncoder.h"

#include "backendtestsupport.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <vector>

using namespace BackendTest;

namespace {

using Kind = FakeBackend::EventKind;

QList<Kind> kinds(const FakeBackend &backend)
{
    QList<Kind> result;
    for (const FakeBackend::Event &event : backend.events()) {
        result.append(event.kind);
    }
    return result;
}

bool isNotConnectedError(const std::exception_ptr &error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const URLError &e) {
        return e.code() == URLError::Code::notConnectedToInternet;
    } catch (...) {
        return false;
    }
}

} // namespace

class TestWebSocketLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handshakeOrder();
    void socketAddress_data();
    void socketAddress();
    void invalidAddressOpensNothing();
    void gateDropsFramesUntilConfirmed();
    void sendsWithoutSocketFail();
    void sendsOnSocketNotOpenFail();
    void unauthorizedUpgrade();
    void tokenFailures();
    void connectWhileConnectedReplacesSocket();
    void secondConnectLeavesOneSocket_data();
    void secondConnectLeavesOneSocket();
    void replacedSocketsHandshakeSendsNothing();
    void disconnectWhileConnecting();
    void disconnectWhileFetchingToken();
    void tokenNeverLogged();
    void serviceGoneMidHandshake_data();
    void serviceGoneMidHandshake();
};

void TestWebSocketLifecycle::handshakeOrder()
{
    Rig rig;
    QVERIFY(rig.listening);
    QSignalSpy connected(&rig.ws, &WebSocketService::isConnectedChanged);
    QVERIFY(rig.connectAndConfirm());

    // The upgrade with the token, then the registration with the same token
    // as bearer, then the announcement; the server confirms last.
    QCOMPARE(kinds(rig.backend),
             (QList<Kind>{Kind::upgrade, Kind::httpRequest, Kind::text, Kind::confirmationSent}));
    const QString token = rig.tokens.currentToken();
    QCOMPARE(rig.backend.upgrades().size(), 1);
    QCOMPARE(rig.backend.upgrades().first().token, token);
    QCOMPARE(rig.backend.upgrades().first().target, QByteArray("/ws?token=") + token.toUtf8());
    const FakeBackend::HTTPRequest registration = rig.backend.httpRequests().first();
    QCOMPARE(registration.authorization, "Bearer " + token.toUtf8());
    QCOMPARE(
        QJsonDocument::fromJson(registration.body).object().value(QStringLiteral("session_id")).toString(),
        testMachineId);
    QCOMPARE(rig.backend.rawTextMessages(),
             QStringList{QStringLiteral(R"({"session_id":"machine-A","type":"set_session"})")});

    QVERIFY(rig.ws.isConnected());
    QCOMPARE(connected.size(), 1);
    QCOMPARE(rig.ws.currentAttempt(), 0);
    QCOMPARE(rig.ws.authError(), std::nullopt);
}

void TestWebSocketLifecycle::socketAddress_data()
{
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<QString>("address");

    QTest::newRow("https with port") << QStringLiteral("https://api.kestro.example:8443")
                                     << QStringLiteral("wss://api.kestro.example:8443/ws?token=T");
    QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9000")
                          << QStringLiteral("ws://127.0.0.1:9000/ws?token=T");
    QTest::newRow("trailing slash") << QStringLiteral("https://api.kestro.example/")
                                    << QStringLiteral("wss://api.kestro.example//ws?token=T");
    QTest::newRow("path") << QStringLiteral("https://kestro.example/backend")
                          << QStringLiteral("wss://kestro.example/backend/ws?token=T");
    // "/ws" lands in the query, which the token then replaces.
    QTest::newRow("query") << QStringLiteral("https://kestro.example/base?x=1")
                           << QStringLiteral("wss://kestro.example/base?token=T");
    // Not anchored: every occurrence is rewritten.
    QTest::newRow("scheme inside") << QStringLiteral("http://kestro.example/p/http://x")
                                   << QStringLiteral("ws://kestro.example/p/ws://x/ws?token=T");
}

void TestWebSocketLifecycle::socketAddress()
{
    QFETCH(QString, baseURL);
    QFETCH(QString, address);
    QCOMPARE(WebSocketService::socketURL(baseURL, QStringLiteral("T")).toString(QUrl::FullyEncoded), address);
    // A token with characters that mean something in a query stays one item.
    const QUrl withSymbols = WebSocketService::socketURL(baseURL, QStringLiteral("a&b=c+d"));
    QCOMPARE(QUrlQuery(withSymbols).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
             QStringLiteral("a&b=c+d"));
}

void TestWebSocketLifecycle::invalidAddressOpensNothing()
{
    Rig rig;
    LogCapture log;
    QVERIFY(!runToEnd(rig.ws.connect(QStringLiteral("http://exa mple.org"))));
    QVERIFY(log.contains(QStringLiteral("[WS] Invalid URL")));
    // An empty base URL is not even tried.
    QVERIFY(!runToEnd(rig.ws.connect(QString())));
    QCOMPARE(rig.tokens.fetchCount(), 1);
    QVERIFY(!rig.ws.isConnected());
    QVERIFY(!rig.ws.isReconnecting());
}

void TestWebSocketLifecycle::gateDropsFramesUntilConfirmed()
{
    Rig rig;
    rig.backend.setAutoConfirm(false);
    QSignalSpy texts(&rig.backend, &FakeBackend::textReceived);
    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    QVERIFY(texts.wait(10000)); // set_session arrived, unanswered

    // An 80 ms chunk at 48 kHz: 3840 samples, 7724 bytes.
    const std::vector<float> samples(3840, 0.25F);
    const QByteArray chunk = WAVEncoder::encode(samples, 48000, 1);
    QCOMPARE(chunk.size(), 7724);
    {
        LogCapture log;
        QVERIFY(!runToEnd(rig.ws.sendBinary(chunk, 0x01)));
        QVERIFY(log.contains(
            QStringLiteral("[WS] sendBinary: blocked (session not confirmed) — dropping 7724 bytes")));
    }

    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    rig.backend.sendMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("set_session")}});
    QVERIFY(fresh.wait(10000));
    QSignalSpy frames(&rig.backend, &FakeBackend::binaryReceived);
    QVERIFY(!runToEnd(rig.ws.sendBinary(chunk, 0x01)));
    QVERIFY(frames.wait(10000));
    const QList<QByteArray> received = rig.backend.binaryFrames();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().size(), 7725);
    QCOMPARE(received.first(), QByteArray(1, '\x01') + chunk);
    QCOMPARE(rig.backend.frameFaults(), QStringList());
}

void TestWebSocketLifecycle::sendsWithoutSocketFail()
{
    WebSocketService ws;
    LogCapture log;
    QVERIFY(isNotConnectedError(runToEnd(ws.send(WSCommand::chat(QStringLiteral("hi"))))));
    QVERIFY(isNotConnectedError(runToEnd(ws.sendBinary(numberedChunk(1), 0x00))));
    QVERIFY(isNotConnectedError(runToEnd(ws.sendCandidateSpeechStart())));
    QVERIFY(isNotConnectedError(runToEnd(ws.sendCandidateSpeechStop(5))));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WS] ")),
             (QStringList{QStringLiteral("[WS] Cannot send — no active WebSocket task"),
                          QStringLiteral("[WS] sendBinary: no active WebSocket task"),
                          QStringLiteral("[WS] sendCandidateSpeechStart: no active WebSocket task"),
                          QStringLiteral("[WS] sendCandidateSpeechStop: no active WebSocket task")}));
}

void TestWebSocketLifecycle::sendsOnSocketNotOpenFail()
{
    // A socket that exists but is not open takes nothing, and says so: Qt
    // alone would drop the message and report success.
    Rig rig;
    QVERIFY(rig.connectAndConfirm());
    rig.backend.setAcceptConnections(false);
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    rig.backend.dropConnection();
    QVERIFY(lost.wait(10000));
    QVERIFY(isNotConnectedError(runToEnd(rig.ws.send(WSCommand::chat(QStringLiteral("hi"))))));
    QVERIFY(isNotConnectedError(runToEnd(rig.ws.sendCandidateSpeechStart())));
    QVERIFY(isNotConnectedError(runToEnd(rig.ws.sendCandidateSpeechStop(1))));
    // Audio after the end of a connection is dropped by the closed gate.
    QVERIFY(!runToEnd(rig.ws.sendBinary(numberedChunk(1), 0x00)));
    rig.ws.disconnect();
}

void TestWebSocketLifecycle::unauthorizedUpgrade()
{
    Rig rig;
    LogCapture log;
    rig.backend.refuseNextToken();
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    QSignalSpy authError(&rig.ws, &WebSocketService::authErrorChanged);
    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    QVERIFY(authError.wait(10000));
    QCOMPARE(rig.ws.authError(),
             std::optional<QString>(QStringLiteral("Authentication failed — please sign in again.")));
    QVERIFY(log.contains(QStringLiteral("[WS] Authentication failed (401) — invalidating JWT")));
    QCOMPARE(rig.tokens.invalidateCount(), 1);
    QVERIFY(!rig.ws.isConnected());
    QVERIFY(!rig.ws.isReconnecting());

    // The socket stays refused: no lost-connection event, no countdown, no
    // second upgrade, also once its remaining reports have come in.
    QVERIFY(isNotConnectedError(runToEnd(rig.ws.send(WSCommand::endInterview()))));
    // A time for the reports, and for a reconnection that must not start.
    QTest::qWait(50);
    QCOMPARE(lost.size(), 0);
    QVERIFY(!rig.ws.isReconnecting());
    QCOMPARE(rig.backend.upgrades().size(), 1);
    QVERIFY(log.linesStartingWith(QStringLiteral("[WS] Task completed with error")).isEmpty());

    // A manual reconnect clears the text and connects with a new token.
    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    rig.ws.manualReconnect();
    QCOMPARE(rig.ws.authError(), std::nullopt);
    QVERIFY(fresh.wait(10000));
    QCOMPARE(rig.tokens.issuedTokens().size(), 2);
    QCOMPARE(rig.backend.upgrades().last().token, rig.tokens.issuedTokens().last());
    QVERIFY(rig.ws.isConnected());
}

void TestWebSocketLifecycle::tokenFailures()
{
    Rig rig;
    LogCapture log;

    rig.tokens.setSignedIn(false);
    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    QVERIFY(log.contains(QStringLiteral("[WS] Not signed in — abort connect")));
    QCOMPARE(rig.ws.authError(), std::nullopt);

    rig.tokens.setSignedIn(true);
    rig.tokens.setFailing(true);
    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    QVERIFY(log.contains(QStringLiteral("[WS] Failed to get JWT: identity service unreachable")));
    QCOMPARE(rig.ws.authError(), std::optional<QString>(QStringLiteral("Could not fetch session token")));
    QVERIFY(!rig.ws.isReconnecting());

    WebSocketService unlinked;
    log.clear();
    QVERIFY(!runToEnd(unlinked.connect(rig.backend.baseURL())));
    QVERIFY(log.contains(QStringLiteral("[WS] Not signed in — abort connect")));

    QCOMPARE(rig.backend.upgrades().size(), 0);
}

void TestWebSocketLifecycle::connectWhileConnectedReplacesSocket()
{
    Rig rig;
    QVERIFY(rig.connectAndConfirm());
    QSignalSpy connected(&rig.ws, &WebSocketService::isConnectedChanged);
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    QSignalSpy closed(&rig.backend, &FakeBackend::connectionClosed);
    QVERIFY(rig.connectAndConfirm());
    if (closed.isEmpty()) {
        QVERIFY(closed.wait(10000));
    }
    QCOMPARE(closed.first().at(0).toInt(), 1);
    const auto closedEvent = std::find_if(rig.backend.events().cbegin(), rig.backend.events().cend(),
                                          [](const FakeBackend::Event &e) { return e.kind == Kind::closed; });
    QCOMPARE(closedEvent->closeCode, 1001);
    QCOMPARE(lost.size(), 0);
    for (const QList<QVariant> &change : connected) {
        QCOMPARE(change.at(0).toBool(), true); // never down in between
    }
    QCOMPARE(rig.backend.openConnectionCount(), 1);
    QCOMPARE(rig.backend.connectionCount(), 2);
}

void TestWebSocketLifecycle::secondConnectLeavesOneSocket_data()
{
    QTest::addColumn<bool>("newAddress");
    QTest::newRow("same address") << false;
    QTest::newRow("a new address") << true;
}

void TestWebSocketLifecycle::secondConnectLeavesOneSocket()
{
    // A connect while another waits for its token (a kept sign-in: the launch
    // and the sign-in observer) is a duplicate: one socket, one handshake;
    // the address of the later connect is the one connected to.
    QFETCH(bool, newAddress);
    Rig rig;
    FakeBackend other;
    QVERIFY(other.listen());
    FakeBackend &target = newAddress ? other : rig.backend;
    rig.api.setBaseURL(target.baseURL());
    LogCapture log;
    rig.tokens.setDelay(std::chrono::milliseconds(20));
    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    const QCoro::Task<> first = rig.ws.connect(rig.backend.baseURL());
    const QCoro::Task<> second = rig.ws.connect(target.baseURL());
    QVERIFY(log.contains(QStringLiteral("[WS] Already connecting — skipping duplicate")));
    QVERIFY(fresh.wait(10000));
    // A time for a second connection, which must not open.
    QTest::qWait(100);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WS] Opening connection")).size(), 1);
    QCOMPARE(target.upgrades().size(), 1);
    QCOMPARE((newAddress ? rig.backend : other).upgrades().size(), 0);
    QCOMPARE(target.textTypes(), QStringList{QStringLiteral("set_session")});
    QCOMPARE(fresh.size(), 1);
    QVERIFY(rig.ws.isConnected());

    // While a socket is still opening, a connect is skipped too.
    log.clear();
    rig.tokens.setDelay(std::chrono::milliseconds(0));
    const QCoro::Task<> third = rig.ws.connect(target.baseURL());
    const QCoro::Task<> fourth = rig.ws.connect(target.baseURL());
    QTRY_VERIFY(log.contains(QStringLiteral("[WS] Already connecting — skipping duplicate")));
    QVERIFY(fresh.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(target.openConnectionCount(), 1, 10000);
    QCOMPARE(target.connectionCount(), 2);
    QVERIFY(rig.ws.isConnected());
}

void TestWebSocketLifecycle::replacedSocketsHandshakeSendsNothing()
{
    // The first socket's handshake still waits for its token when a connect
    // replaces the socket: only the new socket's own handshake announces the
    // session on it.
    Rig rig;
    LogCapture log;
    rig.tokens.setDelay(std::chrono::milliseconds(300));
    QSignalSpy fetched(&rig.tokens, &FakeSessionTokens::fetched);
    QSignalSpy connected(&rig.ws, &WebSocketService::isConnectedChanged);
    const QCoro::Task<> first = rig.ws.connect(rig.backend.baseURL());
    QVERIFY(connected.wait(10000)); // open; its handshake waits for a token
    rig.tokens.setDelay(std::chrono::milliseconds(0));
    QSignalSpy confirmed(&rig.backend, &FakeBackend::confirmationSent);
    const QCoro::Task<> second = rig.ws.connect(rig.backend.baseURL());
    QVERIFY(confirmed.wait(10000));
    QCOMPARE(confirmed.first().at(0).toInt(), 2);
    // Both connects' tokens and both handshakes' have come.
    QTRY_VERIFY_WITH_TIMEOUT(fetched.size() >= 4, 10000);
    // A time for a second announcement, which must not come.
    QTest::qWait(200);
    int announcements = 0;
    for (const FakeBackend::Event &event : rig.backend.events()) {
        if (event.kind == Kind::text && event.text.contains(QStringLiteral("set_session"))) {
            QCOMPARE(event.connection, 2);
            ++announcements;
        }
    }
    QCOMPARE(announcements, 1);
    QVERIFY(log.contains(QStringLiteral("[WS] Session handshake of replaced task 1 dropped")));
    QCOMPARE(rig.backend.openConnectionCount(), 1);
    QVERIFY(log.linesStartingWith(QStringLiteral("[WS] Initial session handshake failed")).isEmpty());
}

void TestWebSocketLifecycle::disconnectWhileConnecting()
{
    Rig rig;
    LogCapture log;
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    rig.ws.disconnect(); // the socket is still opening
    QVERIFY(!rig.ws.isConnected());
    QVERIFY(!rig.ws.isReconnecting());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[WS] Intentional disconnect — not reconnecting")),
                             10000);
    QCOMPARE(lost.size(), 0);
    QVERIFY(!rig.ws.isReconnecting());

    // A later connect connects normally.
    QVERIFY(rig.connectAndConfirm());
    QVERIFY(rig.ws.isConnected());
}

void TestWebSocketLifecycle::disconnectWhileFetchingToken()
{
    // Signing out while the token is on its way opens nothing afterwards.
    Rig rig;
    rig.tokens.setDelay(std::chrono::milliseconds(20));
    QSignalSpy fetched(&rig.tokens, &FakeSessionTokens::fetched);
    const QCoro::Task<> connecting = rig.ws.connect(rig.backend.baseURL());
    rig.ws.disconnect();
    // A sign-in right after: its connect is no duplicate of the abandoned one.
    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    const QCoro::Task<> again = rig.ws.connect(rig.backend.baseURL());
    QVERIFY(fresh.wait(10000));
    QVERIFY(fetched.size() >= 2); // the abandoned attempt's token came too
    // A time for the abandoned attempt's upgrade, which must not come.
    QTest::qWait(20);
    QCOMPARE(rig.backend.upgrades().size(), 1);
    QVERIFY(rig.ws.isConnected());
    rig.ws.disconnect();
    QVERIFY(!rig.ws.isConnected());
}

void TestWebSocketLifecycle::tokenNeverLogged()
{
    // A whole session, with every path that touches a token, logs none.
    LogCapture log;
    {
        Rig rig;
        rig.backend.setNextHTTPStatus(401); // a retried registration
        QVERIFY(rig.connectAndConfirm());
        QVERIFY(!runToEnd(rig.ws.send(WSCommand::chat(QStringLiteral("hello")))));
        QVERIFY(!runToEnd(rig.ws.sendBinary(numberedChunk(1), 0x00)));

        QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
        rig.backend.dropConnection(); // reconnection
        QVERIFY(fresh.wait(10000));
        rig.backend.forgetSession();
        rig.backend.answerSessionNotFound(); // recovery
        QVERIFY(fresh.wait(10000));

        rig.backend.refuseNextToken(); // a refused upgrade
        QSignalSpy authError(&rig.ws, &WebSocketService::authErrorChanged);
        rig.ws.manualReconnect();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ws.authError().has_value(), 10000);
        rig.ws.manualReconnect();
        QVERIFY(fresh.wait(10000));
        rig.ws.disconnect();
        // The close is logged too.
        QTRY_COMPARE(rig.backend.openConnectionCount(), 0);

        QVERIFY(rig.tokens.issuedTokens().size() >= 3);
        QVERIFY(!log.linesStartingWith(QStringLiteral("[WS] ")).isEmpty());
        for (const QString &token : rig.tokens.issuedTokens()) {
            for (const QString &line : log.lines()) {
                QVERIFY2(!line.contains(token), qPrintable(line));
                QVERIFY2(!line.contains(QStringLiteral("token=")), qPrintable(line));
            }
        }
    }
}

void TestWebSocketLifecycle::serviceGoneMidHandshake_data()
{
    QTest::addColumn<bool>("dropWebSocket");
    QTest::newRow("WebSocket service") << true;
    QTest::newRow("HTTP client") << false;
}

void TestWebSocketLifecycle::serviceGoneMidHandshake()
{
    // Whichever goes while the registration is on its way, the handshake
    // ends without touching it.
    QFETCH(bool, dropWebSocket);
    FakeBackend backend;
    QVERIFY(backend.listen());
    FakeSessionTokens tokens;
    auto api = std::make_unique<KestroAPIService>(backend.baseURL(), &tokens);
    auto ws = std::make_unique<WebSocketService>(fastTiming());
    ws->setAPIService(api.get());
    ws->setAuth(&tokens);
    QSignalSpy registration(&backend, &FakeBackend::httpRequestReceived);
    QVERIFY(!runToEnd(ws->connect(backend.baseURL())));
    QVERIFY(registration.wait(10000));
    if (dropWebSocket) {
        ws.reset();
    } else {
        api.reset();
    }
    // A time for the registration's answer, which must touch nothing that
    // has gone (AddressSanitizer would tell) and send nothing.
    QTest::qWait(50);
    if (ws) {
        QVERIFY(ws->isConnected());
        QCOMPARE(backend.textTypes(), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestWebSocketLifecycle)
#include "tst_websocketlifecycle.moc"
