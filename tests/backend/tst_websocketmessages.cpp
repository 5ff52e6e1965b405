#include "Services/WebSocketService.h"

#include "backendtestsupport.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace BackendTest;

namespace {

const QString sentinel = QStringLiteral("__end_of_test__");

// Every event the service emits, as "stream" or "stream: payload".
class EventRecorder : public QObject
{
public:
    explicit EventRecorder(WebSocketService &ws)
    {
        const auto plain = [this, &ws](auto signal, const char *name) {
            QObject::connect(&ws, signal, this, [this, name] { m_events.append(QString::fromLatin1(name)); });
        };
        const auto text = [this, &ws](auto signal, const char *name) {
            QObject::connect(&ws, signal, this, [this, name](const QString &value) {
                if (value != sentinel) {
                    m_events.append(QStringLiteral("%1: %2").arg(QLatin1StringView(name), value));
                }
            });
        };
        const auto object = [this, &ws](auto signal, const char *name) {
            QObject::connect(&ws, signal, this, [this, name](const QJsonObject &value) {
                m_events.append(QStringLiteral("%1: %2").arg(
                    QLatin1StringView(name),
                    QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact))));
            });
        };
        text(&WebSocketService::chatChunk, "chatChunk");
        plain(&WebSocketService::chatComplete, "chatComplete");
        text(&WebSocketService::assessmentChunk, "assessmentChunk");
        object(&WebSocketService::assessmentComplete, "assessmentComplete");
        QObject::connect(
            &ws, &WebSocketService::sessionResumed, this, [this](const SessionResumedPayload &payload) {
                m_events.append(
                    QStringLiteral("sessionResumed: %1/%2")
                        .arg(payload.sessionId, payload.interviewId.value_or(QStringLiteral("(none)"))));
            });
        plain(&WebSocketService::sessionFresh, "sessionFresh");
        object(&WebSocketService::interviewQuestions, "interviewQuestions");
        object(&WebSocketService::interviewPlan, "interviewPlan");
        plain(&WebSocketService::requestActiveQuestion, "requestActiveQuestion");
        plain(&WebSocketService::endInterviewAck, "endInterviewAck");
        QObject::connect(&ws, &WebSocketService::processingStatus, this, [this](const QString &stage) {
            if (stage == sentinel) {
                m_done = true;
            } else {
                m_events.append(QStringLiteral("processingStatus: ") + stage);
            }
        });
        plain(&WebSocketService::candidateSpeaking, "candidateSpeaking");
        plain(&WebSocketService::candidateStoppedSpeaking, "candidateStoppedSpeaking");
        text(&WebSocketService::sessionNotFound, "sessionNotFound");
        text(&WebSocketService::wsError, "wsError");
        plain(&WebSocketService::disconnected, "disconnected");
    }

    // Sends the messages and then a marker, and gives what arrived before the
    // marker.
    QStringList eventsFor(FakeBackend &backend, const QStringList &frames)
    {
        m_events.clear();
        m_done = false;
        for (const QString &frame : frames) {
            backend.sendText(frame);
        }
        backend.sendMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("processing_status")},
                                        {QStringLiteral("stage"), sentinel}});
        if (!QTest::qWaitFor([this] { return m_done; }, 10000)) {
            return {QStringLiteral("(marker never arrived)")};
        }
        return m_events;
    }

private:
    QStringList m_events;
    bool m_done = false;
};

} // namespace

class TestWebSocketMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void messageToStream_data();
    void messageToStream();
    void confirmationOpensGateAndResetsCounters_data();
    void confirmationOpensGateAndResetsCounters();
    void sessionNotFoundRecovers_data();
    void sessionNotFoundRecovers();
    void twoRecoveries();
    void recoveryFailure();
    void noHTTPClientForRecovery();
    void englishAssessmentAckIsOnlyLogged();
    void messageBeyondTheBoundEndsTheConnection();

private:
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<EventRecorder> m_recorder;
};

void TestWebSocketMessages::init()
{
    m_rig = std::make_unique<Rig>();
    QVERIFY(m_rig->connectAndConfirm());
    m_recorder = std::make_unique<EventRecorder>(m_rig->ws);
}

void TestWebSocketMessages::cleanup()
{
    m_recorder.reset();
    m_rig.reset();
}

void TestWebSocketMessages::messageToStream_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QStringList>("events");

    const auto row = [](const char *name, const char *frame, QStringList events) {
        QTest::newRow(name) << QString::fromUtf8(frame) << events;
    };
    row("session_resumed", R"({"type":"session_resumed","session_id":"S","interview_id":"I"})",
        {QStringLiteral("sessionResumed: S/I")});
    row("session_resumed without members", R"({"type":"session_resumed"})",
        {QStringLiteral("sessionResumed: /(none)")});
    row("session_resumed, interview a number",
        R"({"type":"session_resumed","session_id":"S","interview_id":3})",
        {QStringLiteral("sessionResumed: S/(none)")});
    row("set_session", R"({"type":"set_session","session_id":"S"})", {QStringLiteral("sessionFresh")});
    row("chat_chunk", R"({"type":"chat_chunk","text":"Ask about **tests**"})",
        {QStringLiteral("chatChunk: Ask about **tests**")});
    row("chat_chunk empty text", R"({"type":"chat_chunk","text":""})", {QStringLiteral("chatChunk: ")});
    row("chat_chunk without text", R"({"type":"chat_chunk"})", {});
    row("chat_chunk text a number", R"({"type":"chat_chunk","text":5})", {});
    row("chat_done", R"({"type":"chat_done"})", {QStringLiteral("chatComplete")});
    row("audio_ack", R"({"type":"audio_ack","bytes":7725})", {});
    row("assessment_chunk", R"({"type":"assessment_chunk","text":"Good"})",
        {QStringLiteral("assessmentChunk: Good")});
    row("assessment_chunk without text", R"({"type":"assessment_chunk","text":null})", {});
    row("assessment_done", R"({"type":"assessment_done","score":3})",
        {QStringLiteral(R"(assessmentComplete: {"score":3,"type":"assessment_done"})")});
    row("assessment", R"({"type":"assessment","summary":{"a":[1,true]}})",
        {QStringLiteral(R"(assessmentComplete: {"summary":{"a":[1,true]},"type":"assessment"})")});
    row("end_interview_ack", R"({"type":"end_interview_ack"})", {QStringLiteral("endInterviewAck")});
    row("chat_questions", R"({"type":"chat_questions","questions":{"C++":[{"question":"Why?"}]}})",
        {QStringLiteral(R"(interviewQuestions: {"C++":[{"question":"Why?"}]})")});
    row("chat_questions as a list", R"({"type":"chat_questions","questions":[1]})", {});
    row("chat_interview_plan", R"({"type":"chat_interview_plan","plan":{"Intro":["Hello"]}})",
        {QStringLiteral(R"(interviewPlan: {"Intro":["Hello"]})")});
    row("chat_interview_plan as text", R"({"type":"chat_interview_plan","plan":"x"})", {});
    row("request_active_question", R"({"type":"request_active_question"})",
        {QStringLiteral("requestActiveQuestion")});
    row("processing_status", R"({"type":"processing_status","stage":"analyzing"})",
        {QStringLiteral("processingStatus: analyzing")});
    row("processing_status without stage", R"({"type":"processing_status"})", {});
    row("candidate_speaking", R"({"type":"candidate_speaking"})", {QStringLiteral("candidateSpeaking")});
    row("candidate_stopped_speaking", R"({"type":"candidate_stopped_speaking"})",
        {QStringLiteral("candidateStoppedSpeaking")});
    row("set_english_assessment", R"({"type":"set_english_assessment","enabled":true})", {});
    row("error", R"({"type":"error","message":"Rate limited"})", {QStringLiteral("wsError: Rate limited")});
    row("error without message", R"({"type":"error"})", {QStringLiteral("wsError: Unknown error")});
    row("error not_found with underscore", R"({"type":"error","message":"session not_found"})",
        {QStringLiteral("wsError: session not_found")});
    row("error not found without session", R"({"type":"error","message":"Interview not found"})",
        {QStringLiteral("wsError: Interview not found")});
    row("unknown type", R"({"type":"server_hello"})", {});
    row("type in other case", R"({"type":"Chat_Done"})", {});
    row("type a number", R"({"type":7})", {});
    row("no type", R"({"text":"x"})", {});
    row("not JSON", "chat_done", {});
    row("JSON list", R"([{"type":"chat_done"}])", {});
    row("truncated JSON", R"({"type":"chat_done")", {});
}

void TestWebSocketMessages::messageToStream()
{
    QFETCH(QString, frame);
    QFETCH(QStringList, events);
    QCOMPARE(m_recorder->eventsFor(m_rig->backend, {frame}), events);
    // Nothing that arrives breaks the connection.
    QVERIFY(m_rig->ws.isConnected());
}

void TestWebSocketMessages::confirmationOpensGateAndResetsCounters_data()
{
    QTest::addColumn<QString>("confirmation");
    QTest::newRow("fresh") << QStringLiteral(R"({"type":"set_session"})");
    QTest::newRow("resumed") << QStringLiteral(R"({"type":"session_resumed","session_id":"S"})");
}

void TestWebSocketMessages::confirmationOpensGateAndResetsCounters()
{
    QFETCH(QString, confirmation);
    // A socket whose session is not confirmed yet: its attempt number shows.
    Rig rig;
    rig.backend.setAutoConfirm(false);
    QSignalSpy texts(&rig.backend, &FakeBackend::textReceived);
    QVERIFY(!runToEnd(rig.ws.connect(rig.backend.baseURL())));
    QVERIFY(texts.wait(10000));
    QSignalSpy lost(&rig.ws, &WebSocketService::disconnected);
    QSignalSpy upgraded(&rig.backend, &FakeBackend::upgraded);
    rig.backend.dropConnection();
    QVERIFY(upgraded.wait(10000));
    QVERIFY(texts.wait(10000));
    QCOMPARE(lost.size(), 1);

    // A subscriber of the confirmation can send audio at once.
    QSignalSpy frames(&rig.backend, &FakeBackend::binaryReceived);
    const auto sendAudio = [&rig] { (void)rig.ws.sendBinary(numberedChunk(42), 0x01); };
    QObject::connect(&rig.ws, &WebSocketService::sessionFresh, &rig.ws, sendAudio);
    QObject::connect(&rig.ws, &WebSocketService::sessionResumed, &rig.ws, sendAudio);
    QSignalSpy attempt(&rig.ws, &WebSocketService::currentAttemptChanged);
    rig.backend.sendText(confirmation);
    QVERIFY(frames.wait(10000));
    QCOMPARE(frameSequence(rig.backend.binaryFrames().first()), quint32(42));
    QCOMPARE(attempt.size(), 1);
    QCOMPARE(rig.ws.currentAttempt(), 0);

    // The attempt counter starts again: the next loss waits one second.
    LogCapture log;
    rig.backend.dropConnection();
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith(QStringLiteral("[WS] Reconnecting in")).isEmpty(), 10000);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WS] Reconnecting in")).first(),
             QStringLiteral("[WS] Reconnecting in 1 seconds (attempt 1/10)"));
    rig.ws.disconnect();
}

void TestWebSocketMessages::sessionNotFoundRecovers_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("as sent") << QStringLiteral("Session not found");
    QTest::newRow("upper case") << QStringLiteral("SESSION NOT FOUND");
    QTest::newRow("mixed, with more words") << QStringLiteral("Machine session abc was Not Found, sorry");
}

void TestWebSocketMessages::sessionNotFoundRecovers()
{
    QFETCH(QString, text);
    LogCapture log;
    QSignalSpy fresh(&m_rig->ws, &WebSocketService::sessionFresh);
    m_rig->backend.forgetSession();
    m_rig->backend.answerSessionNotFound(text);
    QVERIFY(fresh.wait(10000));
    // Registered again, then announced again, on the same socket.
    QCOMPARE(m_rig->backend.httpRequests().size(), 2);
    QCOMPARE(m_rig->backend.textTypes(),
             (QStringList{QStringLiteral("set_session"), QStringLiteral("set_session")}));
    QCOMPARE(m_rig->backend.textMessages().last().value(QStringLiteral("session_id")).toString(),
             testMachineId);
    QCOMPARE(m_rig->backend.connectionCount(), 1);
    QVERIFY(log.contains(QStringLiteral("[WS] Session not found — re-creating via API")));
    QVERIFY(log.contains(QStringLiteral("[WS] Re-sent set_session after session recovery: mach…")));
    // The identity names the machine for good: no log line carries it whole.
    for (const QString &line : log.lines()) {
        QVERIFY2(!line.contains(testMachineId), qPrintable(line));
    }
}

void TestWebSocketMessages::twoRecoveries()
{
    QSignalSpy fresh(&m_rig->ws, &WebSocketService::sessionFresh);
    m_rig->backend.answerSessionNotFound();
    m_rig->backend.answerSessionNotFound();
    QTRY_COMPARE_WITH_TIMEOUT(fresh.size(), 2, 10000);
    QCOMPARE(m_rig->backend.httpRequests().size(), 3);
    QCOMPARE(m_rig->backend.textTypes().count(QStringLiteral("set_session")), 3);
}

void TestWebSocketMessages::recoveryFailure()
{
    LogCapture log;
    m_rig->backend.setNextHTTPStatus(500);
    QSignalSpy notFound(&m_rig->ws, &WebSocketService::sessionNotFound);
    m_rig->backend.answerSessionNotFound();
    QVERIFY(notFound.wait(10000));
    QCOMPARE(notFound.first().at(0).toString(), QStringLiteral("session recovery failed"));
    QVERIFY(
        log.contains(QStringLiteral("[WS] Session recovery failed: HTTP error 500 — notifying observers")));
    QCOMPARE(m_rig->backend.textTypes(), QStringList{QStringLiteral("set_session")});
}

void TestWebSocketMessages::noHTTPClientForRecovery()
{
    Rig rig;
    WebSocketService ws(fastTiming());
    ws.setAuth(&rig.tokens);
    LogCapture log;
    QSignalSpy upgraded(&rig.backend, &FakeBackend::upgraded);
    QVERIFY(!runToEnd(ws.connect(rig.backend.baseURL())));
    QVERIFY(upgraded.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(QStringLiteral("[WS] No KestroAPIService — cannot run session handshake")), 10000);
    QSignalSpy notFound(&ws, &WebSocketService::sessionNotFound);
    rig.backend.answerSessionNotFound();
    QVERIFY(notFound.wait(10000));
    QCOMPARE(notFound.first().at(0).toString(), QStringLiteral("session not found"));
    QVERIFY(
        log.contains(QStringLiteral("[WS] session_not_found but no API service — emitting sessionNotFound")));
    QCOMPARE(rig.backend.httpRequests().size(), 0);
}

void TestWebSocketMessages::englishAssessmentAckIsOnlyLogged()
{
    LogCapture log;
    QCOMPARE(m_recorder->eventsFor(
                 m_rig->backend,
                 {QStringLiteral(R"({"type":"set_english_assessment","enabled":true})"),
                  QStringLiteral(R"({"type":"set_english_assessment","enabled":"yes","session_id":"S"})")}),
             QStringList());
    QVERIFY(log.contains(QStringLiteral("[WS] set_english_assessment ack: enabled=1 session_id=…")));
    QVERIFY(log.contains(QStringLiteral("[WS] set_english_assessment ack: enabled=0 session_id=…")));
    QVERIFY(log.contains(QStringLiteral("[WS] Received: set_english_assessment")));
}

// One message holds at most maxIncomingMessageSize bytes: one that holds
// more is refused unread, said in the log, and the connection ends and is
// reported as lost; one just within arrives whole.
void TestWebSocketMessages::messageBeyondTheBoundEndsTheConnection()
{
    LogCapture log;
    const auto chunkOf = [](qint64 bytes) {
        const QString frame = QStringLiteral(R"({"type":"chat_chunk","text":""})");
        return QString(frame).insert(frame.size() - 2, QString(bytes - frame.size(), QLatin1Char('a')));
    };
    const qint64 bound = WebSocketService::maxIncomingMessageSize;
    const QStringList within = m_recorder->eventsFor(m_rig->backend, {chunkOf(bound)});
    QCOMPARE(within.size(), 1);
    QCOMPARE(within.first().size(), qsizetype(bound) - 31 + 11);
    QVERIFY(m_rig->ws.isConnected());

    QSignalSpy lost(&m_rig->ws, &WebSocketService::disconnected);
    m_rig->backend.sendText(chunkOf(bound + 1));
    QVERIFY(lost.wait(10000));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WS] A message of more than")),
             QStringList{QStringLiteral("[WS] A message of more than 2097152 bytes was refused")});
}

QTEST_GUILESS_MAIN(TestWebSocketMessages)
#include "tst_websocketmessages.moc"
