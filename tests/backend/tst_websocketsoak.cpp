#include "Services/WebSocketService.h"

#include "backendtestsupport.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <random>

using namespace BackendTest;

namespace {

constexpr int dropCount = 50;
constexpr quint32 seed = 20240607;

// Where in the life of a connection the next drop falls.
enum class DropPoint {
    atUpgrade,
    atRegistration,
    beforeConfirmation,
    afterFrames,
};

} // namespace

class TestWebSocketSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dropsDuringAudioStream();
};

void TestWebSocketSoak::initTestCase()
{
    // Thousands of blocked-frame lines would bury a failure.
    QLoggingCategory::setFilterRules(QStringLiteral("kestro.ws.info=false"));
}

void TestWebSocketSoak::dropsDuringAudioStream()
{
    Rig rig;
    QVERIFY(rig.listening);
    rig.backend.setAutoConfirm(false);
    std::mt19937 random(seed);

    int drops = 0;
    int dropsBeforeConfirmation = 0;
    DropPoint next = DropPoint::afterFrames;
    int framesBeforeDrop = 0;
    int framesOnConnection = 0;
    int freshSessions = 0;
    int freshAtLastDrop = 0;

    const auto pickNext = [&] {
        // Never so many drops before a confirmation in a row that the client
        // runs out of attempts: each of them counts one.
        const auto pick = static_cast<int>(random() % 4);
        next = dropsBeforeConfirmation >= 3 ? DropPoint::afterFrames : static_cast<DropPoint>(pick);
        framesBeforeDrop = static_cast<int>(random() % 25);
        framesOnConnection = 0;
    };
    bool dropPending = false;
    const auto drop = [&] {
        if (drops >= dropCount || dropPending) {
            return;
        }
        dropPending = true;
        const bool abort = random() % 2 == 0;
        // Not from inside the socket's own signal.
        QTimer::singleShot(0, &rig.backend, [&, abort] {
            dropPending = false;
            if (rig.backend.openConnectionCount() == 0) {
                return; // already gone: wait for the next connection
            }
            ++drops;
            freshAtLastDrop = freshSessions;
            dropsBeforeConfirmation = next == DropPoint::afterFrames ? 0 : dropsBeforeConfirmation + 1;
            pickNext();
            if (abort) {
                rig.backend.dropConnection();
            } else {
                rig.backend.closeConnection(QWebSocketProtocol::CloseCodeBadOperation);
            }
        });
    };
    pickNext();

    QObject::connect(&rig.ws, &WebSocketService::sessionFresh, &rig.ws, [&] { ++freshSessions; });
    QObject::connect(&rig.backend, &FakeBackend::upgraded, &rig.backend, [&] {
        if (drops < dropCount && next == DropPoint::atUpgrade) {
            drop();
        }
    });
    QObject::connect(&rig.backend, &FakeBackend::httpRequestReceived, &rig.backend, [&] {
        if (drops < dropCount && next == DropPoint::atRegistration) {
            drop();
        }
    });
    QObject::connect(&rig.backend, &FakeBackend::textReceived, &rig.backend,
                     [&](int, const QJsonObject &message) {
                         if (message.value(QStringLiteral("type")) != QStringLiteral("set_session")) {
                             return;
                         }
                         if (drops < dropCount && next == DropPoint::beforeConfirmation) {
                             drop();
                         } else {
                             rig.backend.confirmSessions();
                         }
                     });
    QObject::connect(&rig.backend, &FakeBackend::binaryReceived, &rig.backend, [&] {
        ++framesOnConnection;
        if (drops < dropCount && next == DropPoint::afterFrames && framesOnConnection > framesBeforeDrop) {
            drop();
        }
    });

    // The audio stream: one numbered frame per millisecond, alternating
    // streams, whatever the state of the connection.
    quint32 sequence = 0;
    QTimer stream;
    stream.setInterval(std::chrono::milliseconds(1));
    QObject::connect(&stream, &QTimer::timeout, &rig.ws, [&] {
        ++sequence;
        (void)rig.ws.sendBinary(numberedChunk(sequence), static_cast<quint8>(sequence % 2));
    });
    stream.start();

    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    QTRY_VERIFY_WITH_TIMEOUT(drops == dropCount && freshSessions > freshAtLastDrop, 60000);

    // The last connection carries a burst intact.
    stream.stop();
    const qsizetype before = rig.backend.binaryFrames().size();
    for (int i = 0; i < 20; ++i) {
        ++sequence;
        QVERIFY(!runToEnd(rig.ws.sendBinary(numberedChunk(sequence), 0x01)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.backend.binaryFrames().size(), before + 20, 10000);

    // No frame crossed before its connection's confirmation; frames came in
    // the order they were sent, and within a connection none went missing.
    QHash<int, bool> confirmed;
    QHash<int, quint32> lastOnConnection;
    quint32 last = 0;
    int frames = 0;
    for (const FakeBackend::Event &event : rig.backend.events()) {
        if (event.kind == FakeBackend::EventKind::confirmationSent) {
            confirmed[event.connection] = true;
        } else if (event.kind == FakeBackend::EventKind::binary) {
            ++frames;
            QVERIFY2(confirmed.value(event.connection),
                     qPrintable(
                         QStringLiteral("frame before confirmation on connection %1").arg(event.connection)));
            const quint32 number = frameSequence(event.data);
            QVERIFY2(number > last, qPrintable(QStringLiteral("frame %1 after %2").arg(number).arg(last)));
            if (lastOnConnection.contains(event.connection)) {
                QCOMPARE(number, lastOnConnection.value(event.connection) + 1);
            }
            lastOnConnection[event.connection] = number;
            last = number;
        }
    }
    QCOMPARE(rig.backend.frameFaults(), QStringList());
    QCOMPARE(last, sequence);
    QVERIFY(frames > dropCount);
    QVERIFY(rig.backend.connectionCount() > dropCount);
    QVERIFY(rig.ws.isConnected());
    rig.ws.disconnect();
}

QTEST_GUILESS_MAIN(TestWebSocketSoak)
#include "tst_websocketsoak.moc"
