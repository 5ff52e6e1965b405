#include "Services/WebSocketService.h"

#include "backendtestsupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

using namespace BackendTest;

namespace {

const QString reconnectingPrefix = QStringLiteral("[WS] Reconnecting in");

// A clock the test moves by hand.
struct ManualClock
{
    std::shared_ptr<std::chrono::milliseconds> now = std::make_shared<std::chrono::milliseconds>(1000000);

    [[nodiscard]] WebSocketTiming
    timing(std::chrono::milliseconds second = std::chrono::milliseconds(1)) const
    {
        WebSocketTiming timing;
        timing.second = second;
        timing.clock = [now = now] { return *now; };
        return timing;
    }
    void advance(std::chrono::milliseconds by) const { *now += by; }
};

QString reconnecting(int delay, int attempt)
{
    return QStringLiteral("[WS] Reconnecting in %1 seconds (attempt %2/10)").arg(delay).arg(attempt);
}

} // namespace

class TestWebSocketReconnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneLostEventPerDrop_data();
    void oneLostEventPerDrop();
    void backoffScheduleAndCountdown();
    void stableConnectionResetsBackoff();
    void manualReconnectDuringCountdown();
    void disconnectDuringCountdown();
    void tokenFailureDuringCountdownConnect();
    void newConnectAfterGivingUp();
    void stalledOpenTimesOut();
    void backendThatStopsReadingIsLost();
    void unansweredPingIsLost();
};

void TestWebSocketReconnect::oneLostEventPerDrop_data()
{
    QTest::addColumn<int>("closeCode");
    QTest::newRow("connection broken") << 0;
    QTest::newRow("closed by the server") << 4000;
}

void TestWebSocketReconnect::oneLostEventPerDrop()
{
    QFETCH(int, closeCode);
    Rig rig;
    QVERIFY(rig.connectAndConfirm());
    LogCapture log;
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    QSignalSpy connected(&rig.ws, &WebSocketService::isConnectedChanged);
    if (closeCode == 0) {
        rig.backend.dropConnection();
    } else {
        rig.backend.closeConnection(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
    }
    QVERIFY(fresh.wait(10000));

    QCOMPARE(lost.size(), 1);
    QCOMPARE(connected.size(), 2);
    QCOMPARE(connected.at(0).at(0).toBool(), false);
    QCOMPARE(connected.at(1).at(0).toBool(), true);
    QCOMPARE(log.linesStartingWith(reconnectingPrefix), QStringList{reconnecting(1, 1)});
    if (closeCode != 0) {
        QVERIFY(log.contains(QStringLiteral("[WS] Connection closed with code: 4000")));
    } else {
        // The broken connection is reported twice by the socket; the second
        // report is absorbed.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("[WS] Disconnect already handled — ignoring duplicate")), 10000);
    }
    // Registered and announced again on the new socket, confirmed again.
    QCOMPARE(rig.backend.httpRequests().size(), 2);
    QCOMPARE(rig.backend.connectionCount(), 2);
    QVERIFY(rig.ws.isConnected());
    QVERIFY(!rig.ws.isReconnecting());
    QCOMPARE(rig.ws.reconnectCountdown(), 0);
    QCOMPARE(rig.ws.currentAttempt(), 0);
    QCOMPARE(lost.size(), 1);
}

void TestWebSocketReconnect::backoffScheduleAndCountdown()
{
    Rig rig;
    QVERIFY(rig.connectAndConfirm());
    LogCapture log;
    QSignalSpy countdown(&rig.ws, &WebSocketService::reconnectCountdownChanged);
    QSignalSpy attempt(&rig.ws, &WebSocketService::currentAttemptChanged);
    QSignalSpy reconnectingChanged(&rig.ws, &WebSocketService::isReconnectingChanged);
    rig.backend.setAcceptConnections(false);
    rig.backend.dropConnection();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[WS] Max reconnect attempts reached")), 30000);

    const QList<int> delays{1, 2, 4, 8, 16, 30, 30, 30, 30, 30};
    QStringList expectedLines;
    QList<int> expectedCountdown;
    QList<int> expectedAttempts;
    for (int i = 0; i < delays.size(); ++i) {
        expectedLines.append(reconnecting(delays[i], i + 1));
        expectedAttempts.append(i + 1);
        // Shown at once, then counted down a second at a time, and 0 as the
        // attempt starts.
        expectedCountdown.append(delays[i]);
        for (int r = delays[i]; r >= 1; --r) {
            expectedCountdown.append(r);
        }
        expectedCountdown.append(0);
    }
    expectedCountdown.append(0); // given up
    QCOMPARE(log.linesStartingWith(reconnectingPrefix), expectedLines);

    QList<int> countdownValues;
    for (const QList<QVariant> &change : countdown) {
        countdownValues.append(change.at(0).toInt());
    }
    QCOMPARE(countdownValues, expectedCountdown);
    QList<int> attemptValues;
    for (const QList<QVariant> &change : attempt) {
        attemptValues.append(change.at(0).toInt());
    }
    QCOMPARE(attemptValues, expectedAttempts);

    QVERIFY(!rig.ws.isReconnecting());
    QCOMPARE(reconnectingChanged.last().at(0).toBool(), false);
    QCOMPARE(rig.ws.reconnectCountdown(), 0);
    QCOMPARE(rig.ws.currentAttempt(), 10);
    QVERIFY(!rig.ws.isConnected());
    QCOMPARE(rig.backend.connectionCount(), 1);
}

void TestWebSocketReconnect::stableConnectionResetsBackoff()
{
    // Without confirmations (which reset the counter too), only the time a
    // connection stayed open decides.
    ManualClock clock;
    Rig rig(clock.timing());
    rig.backend.setAutoConfirm(false);
    LogCapture log;
    QSignalSpy upgraded(&rig.backend, &FakeBackend::upgraded);
    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    QVERIFY(upgraded.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(rig.ws.isConnected(), 10000);

    const auto dropAfter = [&](std::chrono::milliseconds open) {
        clock.advance(open);
        rig.backend.dropConnection();
        return upgraded.wait(10000) && QTest::qWaitFor([&] { return rig.ws.isConnected(); }, 10000);
    };
    QVERIFY(dropAfter(std::chrono::milliseconds(0)));
    QVERIFY(dropAfter(std::chrono::milliseconds(3000))); // continues the sequence
    QVERIFY(dropAfter(std::chrono::milliseconds(4999)));
    QVERIFY(dropAfter(std::chrono::milliseconds(5000))); // stayed long enough: starts again
    QVERIFY(dropAfter(std::chrono::milliseconds(6000)));

    // An attempt whose socket never opens continues the sequence however long
    // ago an earlier connection opened.
    clock.advance(std::chrono::milliseconds(60000));
    rig.backend.setAcceptConnections(false);
    rig.backend.dropConnection();
    QTRY_COMPARE_WITH_TIMEOUT(log.linesStartingWith(reconnectingPrefix).size(), 8, 10000);
    rig.ws.disconnect();

    QCOMPARE(log.linesStartingWith(reconnectingPrefix),
             (QStringList{reconnecting(1, 1), reconnecting(2, 2), reconnecting(4, 3), reconnecting(1, 1),
                          reconnecting(1, 1), reconnecting(1, 1), reconnecting(2, 2), reconnecting(4, 3)}));
}

void TestWebSocketReconnect::manualReconnectDuringCountdown()
{
    // Seconds long enough that the countdown is still running.
    WebSocketTiming timing;
    timing.second = std::chrono::seconds(10);
    Rig rig(timing);
    QVERIFY(rig.connectAndConfirm());
    QSignalSpy reconnectingChanged(&rig.ws, &WebSocketService::isReconnectingChanged);
    rig.backend.dropConnection();
    QVERIFY(reconnectingChanged.wait(10000));
    QVERIFY(rig.ws.isReconnecting());
    QCOMPARE(rig.ws.reconnectCountdown(), 1);
    QCOMPARE(rig.ws.currentAttempt(), 1);

    LogCapture log;
    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    rig.ws.manualReconnect();
    QVERIFY(log.contains(QStringLiteral("[WS] Manual reconnect triggered")));
    QVERIFY(!rig.ws.isReconnecting());
    QCOMPARE(rig.ws.reconnectCountdown(), 0);
    QCOMPARE(rig.ws.currentAttempt(), 0);
    QVERIFY(fresh.wait(10000));
    QVERIFY(rig.ws.isConnected());
    QCOMPARE(rig.backend.connectionCount(), 2);
}

void TestWebSocketReconnect::disconnectDuringCountdown()
{
    WebSocketTiming timing;
    timing.second = std::chrono::milliseconds(20);
    Rig rig(timing);
    QVERIFY(rig.connectAndConfirm());
    QSignalSpy reconnectingChanged(&rig.ws, &WebSocketService::isReconnectingChanged);
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    rig.backend.dropConnection();
    QVERIFY(reconnectingChanged.wait(10000));
    QVERIFY(rig.ws.isReconnecting());

    const int fetches = rig.tokens.fetchCount();
    rig.ws.disconnect();
    QVERIFY(!rig.ws.isReconnecting());
    QVERIFY(!rig.ws.isConnected());
    // Several countdown lengths, for a connection that must not come.
    QTest::qWait(100);
    QCOMPARE(rig.backend.connectionCount(), 1);
    QCOMPARE(rig.tokens.fetchCount(), fetches);
    QCOMPARE(lost.size(), 1);
}

void TestWebSocketReconnect::tokenFailureDuringCountdownConnect()
{
    Rig rig;
    QVERIFY(rig.connectAndConfirm());
    rig.tokens.setFailing(true);
    QSignalSpy authError(&rig.ws, &WebSocketService::authErrorChanged);
    rig.backend.dropConnection();
    QVERIFY(authError.wait(10000));
    QCOMPARE(rig.ws.authError(), std::optional<QString>(QStringLiteral("Could not fetch session token")));
    QVERIFY(rig.ws.isReconnecting());
    QCOMPARE(rig.ws.reconnectCountdown(), 0);
    QVERIFY(!rig.ws.isConnected());

    // A manual reconnect with the token back clears the text and connects.
    rig.tokens.setFailing(false);
    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    rig.ws.manualReconnect();
    QVERIFY(fresh.wait(10000));
    QCOMPARE(rig.ws.authError(), std::nullopt);
    QVERIFY(!rig.ws.isReconnecting());
}

void TestWebSocketReconnect::newConnectAfterGivingUp()
{
    Rig rig;
    QVERIFY(rig.connectAndConfirm());
    LogCapture log;
    rig.backend.setAcceptConnections(false);
    rig.backend.dropConnection();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[WS] Max reconnect attempts reached")), 30000);
    rig.backend.setAcceptConnections(true);
    QVERIFY(rig.connectAndConfirm());
    QVERIFY(rig.ws.isConnected());
    QCOMPARE(rig.ws.currentAttempt(), 0);
}

void TestWebSocketReconnect::stalledOpenTimesOut()
{
    // A server that takes the TCP connection and never answers the upgrade.
    // Without a time-out the attempt would stay "connecting" for ever, and
    // every later connect, the user's included, would be skipped.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
        while (QTcpSocket *socket = silent.nextPendingConnection()) {
            socket->setParent(&silent);
        }
    });
    WebSocketTiming timing = fastTiming();
    timing.openTimeout = std::chrono::milliseconds(100);
    Rig rig(timing);
    LogCapture log;
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    QSignalSpy accepted(&silent, &QTcpServer::newConnection);
    QVERIFY(!runToEnd(rig.ws.connect(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()))));
    QVERIFY(lost.wait(10000));

    QCOMPARE(lost.size(), 1);
    QVERIFY(!rig.ws.isConnected());
    QVERIFY(log.contains(QStringLiteral("[WS] Task completed with error: The request timed out.")));
    QCOMPARE(log.linesStartingWith(reconnectingPrefix).value(0), reconnecting(1, 1));
    // The countdown's attempt really goes out.
    QTRY_VERIFY_WITH_TIMEOUT(accepted.size() >= 2, 10000);
    rig.ws.disconnect();
    QVERIFY(!log.contains(QStringLiteral("[WS] Already connecting — skipping duplicate")));
}

void TestWebSocketReconnect::backendThatStopsReadingIsLost()
{
    // Audio at its real rate (two streams, a 7.7 KB frame each every 80 ms)
    // to a backend that stops reading, on a clock the test moves a frame at
    // a time. Once the kernel's buffers are full, what is sent waits in the
    // program; a ping interval later the connection counts as lost, and what
    // waited goes with it.
    const ManualClock clock;
    Rig rig(clock.timing());
    QVERIFY(rig.connectAndConfirm());
    LogCapture log;
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    rig.backend.stopReading();

    constexpr std::chrono::milliseconds frameInterval{40};
    const auto deadline =
        std::chrono::milliseconds(static_cast<qint64>(WebSocketService::pingIntervalSecs * 1000));
    std::optional<std::chrono::milliseconds> waitingSince;
    qint64 mostWaiting = 0;
    quint32 sequence = 0;
    // Kernel buffers of a few MB take a few minutes of audio.
    for (; lost.isEmpty() && sequence < 100000; ++sequence) {
        QVERIFY(!runToEnd(rig.ws.sendBinary(numberedChunk(sequence, 3840, 48000), sequence % 2)));
        const qint64 waiting = rig.ws.bytesWaiting();
        mostWaiting = std::max(mostWaiting, waiting);
        if (waiting > 0 && !waitingSince) {
            waitingSince = *clock.now;
        }
        if (sequence % 64 == 0) {
            QCoreApplication::processEvents();
        }
        clock.advance(frameInterval);
    }
    if (lost.isEmpty()) {
        QVERIFY(lost.wait(10000));
    }
    QVERIFY(waitingSince.has_value());
    const std::chrono::milliseconds waited = *clock.now - *waitingSince;
    // Not before the deadline, and soon after it (the kernel may still take
    // a little now and then, which moves the oldest waiting byte on).
    QVERIFY2(waited >= deadline, qPrintable(QString::number(waited.count())));
    QVERIFY2(waited <= deadline + deadline / 4 + 2 * frameInterval,
             qPrintable(QString::number(waited.count())));
    // Bounded by that time: 38 s of both streams at most.
    const qint64 perSecond = 2 * (3840 * 2 + 44 + 1 + 8) * 1000 / (2 * frameInterval.count());
    QVERIFY2(mostWaiting <= perSecond * 38, qPrintable(QString::number(mostWaiting)));
    QCOMPARE(rig.ws.bytesWaiting(), 0);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WS] Ping failed: ")).size(), 1);
    QVERIFY(log.linesStartingWith(QStringLiteral("[WS] Ping failed: "))
                .first()
                .endsWith(QStringLiteral(" bytes not taken within 30 s")));
    QVERIFY(!rig.ws.isConnected());

    // The reconnection runs: a new connection, which the backend reads.
    QVERIFY(fresh.wait(10000));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(rig.backend.connectionCount(), 2);
    QSignalSpy received(&rig.backend, &FakeBackend::binaryReceived);
    QVERIFY(!runToEnd(rig.ws.sendBinary(numberedChunk(sequence), 0x00)));
    QVERIFY(received.wait(10000));
    QCOMPARE(received.first().at(0).toInt(), 2);
}

void TestWebSocketReconnect::unansweredPingIsLost()
{
    // With nothing to send, the ping's pong is what tells: a ping not
    // answered by the next one ends the connection. One that is answered
    // keeps it.
    WebSocketTiming timing = fastTiming();
    timing.pingInterval = std::chrono::milliseconds(300);
    Rig rig(timing);
    QVERIFY(rig.connectAndConfirm());
    LogCapture log;
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    QSignalSpy fresh(&rig.ws, &WebSocketService::sessionFresh);
    // Three ping intervals, answered: the connection must not be lost.
    QTest::qWait(1000);
    QCOMPARE(lost.size(), 0);
    QVERIFY(rig.ws.isConnected());

    rig.backend.stopReading();
    QVERIFY(lost.wait(10000));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WS] Ping failed: ")),
             QStringList{QStringLiteral("[WS] Ping failed: no pong within 0.3 s")});
    QVERIFY(!rig.ws.isConnected());
    QVERIFY(fresh.wait(10000));
    QCOMPARE(rig.backend.connectionCount(), 2);
    QVERIFY(rig.ws.isConnected());
    QCOMPARE(lost.size(), 1);
}

QTEST_GUILESS_MAIN(TestWebSocketReconnect)
#include "tst_websocketreconnect.moc"
