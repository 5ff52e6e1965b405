#include "Services/WebSocketService.h"

#include "backendtestsupport.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace BackendTest;

class TestWebSocketCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void commandsOnTheWire_data();
    void commandsOnTheWire();
    void speechEventsOnTheWire();
    void framesOnTheWire_data();
    void framesOnTheWire();
    void sendsKeepCallOrder();
    void commandsGoOutBeforeConfirmation();

private:
    // Waits until the server has received this many text messages.
    bool waitForTexts(int count);
    std::unique_ptr<Rig> m_rig;
};

void TestWebSocketCommands::init()
{
    m_rig = std::make_unique<Rig>();
    QVERIFY(m_rig->connectAndConfirm());
}

void TestWebSocketCommands::cleanup()
{
    m_rig.reset();
}

bool TestWebSocketCommands::waitForTexts(int count)
{
    return QTest::qWaitFor([&] { return m_rig->backend.rawTextMessages().size() >= count; }, 10000);
}

void TestWebSocketCommands::commandsOnTheWire_data()
{
    QTest::addColumn<WSCommand>("command");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("chat") << WSCommand::chat(QStringLiteral("I want to start interview with id abc"))
                          << QByteArray(
                                 R"({"type":"chat","message":"I want to start interview with id abc"})");
    QTest::newRow("interview_id")
        << WSCommand::interviewId(QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca427"))
        << QByteArray(R"({"type":"interview_id","id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427"})");
    QTest::newRow("empty interview_id")
        << WSCommand::interviewId(QString()) << QByteArray(R"({"type":"interview_id","id":""})");
    QTest::newRow("active_question")
        << WSCommand::activeQuestion(QStringLiteral("Tell me about \"RAII\"\n"))
        << QByteArray(R"({"type":"active_question","question":"Tell me about \"RAII\"\n"})");
    QTest::newRow("follow-ups on") << WSCommand::setFollowUps(true)
                                   << QByteArray(R"({"type":"set_follow_ups","enabled":true})");
    QTest::newRow("follow-ups off") << WSCommand::setFollowUps(false)
                                    << QByteArray(R"({"type":"set_follow_ups","enabled":false})");
    QTest::newRow("english on") << WSCommand::setEnglishAssessment(true)
                                << QByteArray(R"({"type":"set_english_assessment","enabled":true})");
    QTest::newRow("english off") << WSCommand::setEnglishAssessment(false)
                                 << QByteArray(R"({"type":"set_english_assessment","enabled":false})");
    QTest::newRow("end_interview") << WSCommand::endInterview() << QByteArray(R"({"type":"end_interview"})");
    QTest::newRow("set_session") << WSCommand::setSession(QStringLiteral("X"))
                                 << QByteArray(R"({"type":"set_session","session_id":"X"})");
}

void TestWebSocketCommands::commandsOnTheWire()
{
    QFETCH(WSCommand, command);
    QFETCH(QByteArray, json);
    LogCapture log;
    QVERIFY(!runToEnd(m_rig->ws.send(command)));
    QVERIFY(waitForTexts(2)); // after the handshake's set_session
    const QString raw = m_rig->backend.rawTextMessages().last();
    const QJsonObject received = QJsonDocument::fromJson(raw.toUtf8()).object();
    QCOMPARE(received, QJsonDocument::fromJson(json).object());
    // Booleans are JSON literals, not texts or numbers.
    if (received.contains(QStringLiteral("enabled"))) {
        QVERIFY(raw.contains(QStringLiteral("\"enabled\":true")) ||
                raw.contains(QStringLiteral("\"enabled\":false")));
    }
    QVERIFY(log.contains(QStringLiteral("[WS] Sending: ") + command.type()));
}

void TestWebSocketCommands::speechEventsOnTheWire()
{
    LogCapture log;
    QVERIFY(!runToEnd(m_rig->ws.sendCandidateSpeechStart()));
    QVERIFY(!runToEnd(m_rig->ws.sendCandidateSpeechStop(1717171717123)));
    QVERIFY(waitForTexts(3));
    const QStringList texts = m_rig->backend.rawTextMessages();
    QCOMPARE(texts.at(1), QStringLiteral(R"({"type":"candidate_speech_start"})"));
    QCOMPARE(texts.at(2), QStringLiteral(R"({"at":1717171717123,"type":"candidate_speech_stop"})"));
    QVERIFY(log.contains(QStringLiteral("[WS] Sending: candidate_speech_start")));
    QVERIFY(log.contains(QStringLiteral("[WS] Sending: candidate_speech_stop at=1717171717123")));
}

void TestWebSocketCommands::framesOnTheWire_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("samples");

    QTest::newRow("microphone, 80 ms at 16 kHz") << 0x00 << 1280;
    QTest::newRow("system audio, 80 ms at 48 kHz") << 0x01 << 3840;
    QTest::newRow("system audio, short tail") << 0x01 << 3;
}

void TestWebSocketCommands::framesOnTheWire()
{
    QFETCH(int, flag);
    QFETCH(int, samples);
    const QByteArray chunk = numberedChunk(7, samples);
    QSignalSpy frames(&m_rig->backend, &FakeBackend::binaryReceived);
    QVERIFY(!runToEnd(m_rig->ws.sendBinary(chunk, static_cast<quint8>(flag))));
    QVERIFY(frames.wait(10000));
    const QByteArray frame = m_rig->backend.binaryFrames().first();
    QCOMPARE(frame.size(), chunk.size() + 1);
    QCOMPARE(static_cast<int>(static_cast<quint8>(frame.at(0))), flag);
    QCOMPARE(frame.mid(1), chunk);
    QCOMPARE(m_rig->backend.frameFaults(), QStringList());
}

void TestWebSocketCommands::sendsKeepCallOrder()
{
    // Frames of both streams, commands and speech events, started one after
    // the other without waiting: they arrive exactly in the order of the calls.
    QStringList expected;
    std::vector<QCoro::Task<>> sends;
    for (quint32 i = 0; i < 300; ++i) {
        switch (i % 5) {
        case 0:
        case 1:
            sends.push_back(m_rig->ws.sendBinary(numberedChunk(i), 0x00));
            expected.append(QStringLiteral("mic %1").arg(i));
            break;
        case 2:
            sends.push_back(m_rig->ws.sendBinary(numberedChunk(i), 0x01));
            expected.append(QStringLiteral("system %1").arg(i));
            break;
        case 3:
            sends.push_back(m_rig->ws.sendCandidateSpeechStop(i));
            expected.append(QStringLiteral("stop %1").arg(i));
            break;
        default:
            sends.push_back(m_rig->ws.send(WSCommand::activeQuestion(QString::number(i))));
            expected.append(QStringLiteral("question %1").arg(i));
            break;
        }
    }
    for (QCoro::Task<> &send : sends) {
        QVERIFY(!runToEnd(std::move(send)));
    }

    const auto received = [this] {
        QStringList seen;
        bool handshake = true;
        for (const FakeBackend::Event &event : m_rig->backend.events()) {
            if (event.kind == FakeBackend::EventKind::binary) {
                seen.append(QStringLiteral("%1 %2")
                                .arg(event.data.at(0) == 0 ? QStringLiteral("mic") : QStringLiteral("system"))
                                .arg(frameSequence(event.data)));
            } else if (event.kind == FakeBackend::EventKind::text) {
                if (handshake) {
                    handshake = false; // set_session
                    continue;
                }
                const QJsonObject message = QJsonDocument::fromJson(event.text.toUtf8()).object();
                if (message.value(QStringLiteral("type")) == QStringLiteral("candidate_speech_stop")) {
                    seen.append(
                        QStringLiteral("stop %1").arg(message.value(QStringLiteral("at")).toInteger()));
                } else {
                    seen.append(QStringLiteral("question ") +
                                message.value(QStringLiteral("question")).toString());
                }
            }
        }
        return seen;
    };
    QTRY_COMPARE_WITH_TIMEOUT(received().size(), expected.size(), 10000);
    QCOMPARE(received(), expected);
    QCOMPARE(m_rig->backend.frameFaults(), QStringList());
}

void TestWebSocketCommands::commandsGoOutBeforeConfirmation()
{
    // Text needs an open socket, not a confirmed session.
    Rig rig;
    rig.backend.setAutoConfirm(false);
    QSignalSpy texts(&rig.backend, &FakeBackend::textReceived);
    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    QVERIFY(texts.wait(10000));
    QVERIFY(!runToEnd(rig.ws.send(WSCommand::chat(QStringLiteral("early")))));
    QVERIFY(!runToEnd(rig.ws.sendCandidateSpeechStart()));
    QVERIFY(!runToEnd(rig.ws.sendBinary(numberedChunk(1), 0x00)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.backend.textTypes(),
                              (QStringList{QStringLiteral("set_session"), QStringLiteral("chat"),
                                           QStringLiteral("candidate_speech_start")}),
                              10000);
    QCOMPARE(rig.backend.binaryFrames().size(), 0);
}

QTEST_GUILESS_MAIN(TestWebSocketCommands)
#include "tst_websocketcommands.moc"
