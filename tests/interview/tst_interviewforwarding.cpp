#include "interview/interviewtestsupport.h"

#include "Models/InterviewMode.h"

#include <QSettings>
#include <QTest>

// Audio forwarding, speech events and manual mode, the mode switches and the
// question navigation, each as the stand-in backend receives them.
using namespace InterviewTest;

Q_DECLARE_METATYPE(InterviewMode)

namespace {

using Sent = QList<std::pair<QString, bool>>;

// The type of each message and its "enabled" member.
Sent switches(const QList<QJsonObject> &messages)
{
    Sent out;
    for (const QJsonObject &message : messages) {
        out.append({message.value(QStringLiteral("type")).toString(),
                    message.value(QStringLiteral("enabled")).toBool()});
    }
    return out;
}

void enterMode(InterviewViewModel &engine, InterviewMode mode)
{
    if (mode == InterviewMode::assessment) {
        engine.toggleFollowUps();
    } else if (mode == InterviewMode::english) {
        engine.toggleEnglishAssessment();
    }
}

} // namespace

class TestInterviewForwarding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesKeepCaptureOrder();
    void logThinningAndCounts();
    void speechEventsByMode_data();
    void speechEventsByMode();
    void manualStopWhileDisconnected();
    void manualModeIsStored();
    void modeSelection_data();
    void modeSelection();
    void questionNavigation();
};

void TestInterviewForwarding::framesKeepCaptureOrder()
{
    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    rig.startStreaming();
    for (quint32 i = 1; i <= 60; ++i) {
        Q_EMIT rig.audio.micAudioDetected(BackendTest::numberedChunk(i));
        Q_EMIT rig.audio.speechDetected(BackendTest::numberedChunk(1000 + i));
    }
    QTRY_COMPARE(rig.net.backend.binaryFrames().size(), 120);
    QList<quint32> microphone;
    QList<quint32> system;
    for (const QByteArray &frame : rig.net.backend.binaryFrames()) {
        (frame.at(0) == 0 ? microphone : system).append(BackendTest::frameSequence(frame));
    }
    QCOMPARE(microphone.size(), 60);
    QCOMPARE(system.size(), 60);
    for (qsizetype i = 0; i < 60; ++i) {
        QCOMPARE(microphone.at(i), quint32(i + 1));
        QCOMPARE(system.at(i), quint32(1001 + i));
    }
    QVERIFY2(rig.net.backend.frameFaults().isEmpty(), qPrintable(rig.net.backend.frameFaults().join(u'\n')));
}

void TestInterviewForwarding::logThinningAndCounts()
{
    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    BackendTest::LogCapture log;
    rig.startStreaming();
    for (quint32 i = 1; i <= 201; ++i) {
        Q_EMIT rig.audio.micAudioDetected(BackendTest::numberedChunk(i));
    }
    Q_EMIT rig.audio.speechDetected(BackendTest::numberedChunk(1));
    QStringList logged;
    for (const QString &line : log.linesStartingWith(QStringLiteral("[Interview] Mic chunk #"))) {
        logged.append(line.section(u' ', 3, 3));
    }
    QCOMPARE(logged, (QStringList{"#1", "#2", "#3", "#100", "#200"}));
    QVERIFY(log.contains(QStringLiteral("[Interview] Mic chunk #1 (1324 bytes, flag=0x00)")));
    QVERIFY(log.contains(QStringLiteral("[Interview] System chunk #1 (1324 bytes, flag=0x01)")));

    // The counts are reported by every stop of forwarding until the next start.
    const QString stopped = QStringLiteral("[Interview] Stopped audio forwarding (mic=201, system=1 chunks)");
    Q_EMIT rig.net.ws.endInterviewAck();
    rig.engine->stopInterview();
    QCOMPARE(log.lines().count(stopped), 2);

    // A broken connection: one failure line for chunk 1, none for chunk 2.
    log.clear();
    rig.engine->setInterviewId(QStringLiteral("abc"));
    rig.engine->startInterviewWithId();
    Q_EMIT rig.net.ws.interviewQuestions(QJsonObject{});
    // (Starting reported the old counts once more.) A stop before any chunk
    // reports nothing.
    log.clear();
    rig.engine->pauseInterview();
    QVERIFY(log.linesStartingWith(QStringLiteral("[Interview] Stopped audio forwarding")).isEmpty());
    rig.engine->resumeInterview();
    rig.net.ws.disconnect();
    Q_EMIT rig.audio.micAudioDetected(BackendTest::numberedChunk(1));
    Q_EMIT rig.audio.micAudioDetected(BackendTest::numberedChunk(2));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[Interview] mic sendBinary failed: ")).size(), 1);
}

void TestInterviewForwarding::speechEventsByMode_data()
{
    QTest::addColumn<InterviewMode>("mode");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("detectorStopSent");

    QTest::newRow("transcript") << InterviewMode::transcript << false << true;
    QTest::newRow("transcript, manual on") << InterviewMode::transcript << true << true;
    QTest::newRow("assessment") << InterviewMode::assessment << false << true;
    QTest::newRow("assessment, manual on") << InterviewMode::assessment << true << false;
    QTest::newRow("english, manual on") << InterviewMode::english << true << true;
}

void TestInterviewForwarding::speechEventsByMode()
{
    QFETCH(InterviewMode, mode);
    QFETCH(bool, manual);
    QFETCH(bool, detectorStopSent);

    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    BackendTest::LogCapture log;
    rig.startStreaming();
    enterMode(*rig.engine, mode);
    rig.engine->setManualMode(manual);
    QCOMPARE(rig.engine->manualModeActive(), !detectorStopSent);

    qsizetype mark = rig.mark();
    Q_EMIT rig.audio.candidateSpeechStarted();
    Q_EMIT rig.audio.candidateSpeechStopped(1700000000123);
    QList<QJsonObject> sent = rig.messagesSince(mark);
    QCOMPARE(sent.first().value(QStringLiteral("type")).toString(), QStringLiteral("candidate_speech_start"));
    if (detectorStopSent) {
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.last().value(QStringLiteral("type")).toString(),
                 QStringLiteral("candidate_speech_stop"));
        QCOMPARE(sent.last().value(QStringLiteral("at")).toInteger(), 1700000000123);
    } else {
        QCOMPARE(sent.size(), 1);
        QVERIFY(log.contains(QStringLiteral("[Interview] manual: VAD stop suppressed at=1700000000123")));
    }

    // The user's trigger: sent exactly when the detector's stop is held back.
    mark = rig.mark();
    BackendTest::runToEnd(rig.engine->sendManualStop());
    sent = rig.messagesSince(mark);
    if (detectorStopSent) {
        QVERIFY(sent.isEmpty());
        QVERIFY(
            log.contains(QStringLiteral("[Interview] manual: sendManualStop ignored (manual mode inactive — "
                                        "toggle off or not in Assessment mode)")));
    } else {
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value(QStringLiteral("type")).toString(),
                 QStringLiteral("candidate_speech_stop"));
        const qint64 at = sent.first().value(QStringLiteral("at")).toInteger();
        QVERIFY(log.contains(QStringLiteral("[Interview] manual: sent candidate_speech_stop at=%1").arg(at)));

        // Leaving Assessment mode lets the next detector stop through.
        rig.engine->selectMode(InterviewMode::transcript);
        mark = rig.mark();
        Q_EMIT rig.audio.candidateSpeechStopped(1700000000999);
        QCOMPARE(rig.typesSince(mark), QStringList{QStringLiteral("candidate_speech_stop")});
    }
}

void TestInterviewForwarding::manualStopWhileDisconnected()
{
    Rig rig;
    BackendTest::LogCapture log;
    rig.engine->toggleFollowUps();
    rig.engine->setManualMode(true);
    QVERIFY(rig.engine->manualModeActive());
    BackendTest::runToEnd(rig.engine->sendManualStop());
    QVERIFY(log.contains(QStringLiteral("[Interview] manual: sendManualStop ignored (ws disconnected)")));
    QVERIFY(rig.net.backend.textTypes().isEmpty());
}

void TestInterviewForwarding::manualModeIsStored()
{
    Rig rig;
    QVERIFY(!rig.engine->manualMode());
    QSignalSpy changed(rig.engine.get(), &InterviewViewModel::manualModeChanged);
    QSignalSpy activeChanged(rig.engine.get(), &InterviewViewModel::manualModeActiveChanged);
    rig.engine->setManualMode(true);
    rig.engine->setManualMode(true);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(activeChanged.size(), 2);
    // Stored in Transcript mode, in effect only in Assessment mode.
    QVERIFY(!rig.engine->manualModeActive());
    rig.engine->toggleFollowUps();
    QVERIFY(rig.engine->manualModeActive());
    QVERIFY(rig.defaults.boolValue(QStringLiteral("manual_mode_enabled")));

    // A new engine (a restart of the program) reads it back; a stop keeps it.
    rig.engine.reset();
    rig.makeEngine();
    QVERIFY(rig.engine->manualMode());
    rig.engine->stopInterview();
    QVERIFY(rig.engine->manualMode());
}

void TestInterviewForwarding::modeSelection_data()
{
    QTest::addColumn<InterviewMode>("from");
    QTest::addColumn<InterviewMode>("chosen");
    QTest::addColumn<Sent>("sent");

    const QString followUps = QStringLiteral("set_follow_ups");
    const QString english = QStringLiteral("set_english_assessment");
    using M = InterviewMode;
    QTest::newRow("transcript to transcript") << M::transcript << M::transcript << Sent{};
    QTest::newRow("transcript to assessment") << M::transcript << M::assessment << Sent{{followUps, true}};
    QTest::newRow("transcript to english") << M::transcript << M::english << Sent{{english, true}};
    QTest::newRow("assessment to transcript") << M::assessment << M::transcript << Sent{{followUps, false}};
    QTest::newRow("assessment to assessment") << M::assessment << M::assessment << Sent{};
    QTest::newRow("assessment to english")
        << M::assessment << M::english << Sent{{followUps, false}, {english, true}};
    QTest::newRow("english to transcript") << M::english << M::transcript << Sent{{english, false}};
    QTest::newRow("english to assessment")
        << M::english << M::assessment << Sent{{english, false}, {followUps, true}};
    QTest::newRow("english to english") << M::english << M::english << Sent{};
}

void TestInterviewForwarding::modeSelection()
{
    QFETCH(InterviewMode, from);
    QFETCH(InterviewMode, chosen);
    QFETCH(Sent, sent);

    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    enterMode(*rig.engine, from);
    const qsizetype mark = rig.mark();
    rig.engine->selectMode(chosen);
    QCOMPARE(switches(rig.messagesSince(mark)), sent);
    QCOMPARE(rig.engine->followUpsEnabled(), chosen == InterviewMode::assessment);
    QCOMPARE(rig.engine->englishAssessmentEnabled(), chosen == InterviewMode::english);
}

void TestInterviewForwarding::questionNavigation()
{
    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    const auto questionsSent = [&rig](qsizetype mark) {
        QStringList texts;
        for (const QJsonObject &message : rig.messagesSince(mark)) {
            texts.append(message.value(QStringLiteral("type")).toString() + u':' +
                         message.value(QStringLiteral("question")).toString());
        }
        return texts;
    };

    // No questions: the server's request gets no answer.
    qsizetype mark = rig.mark();
    QSignalSpy requests(&rig.net.ws, &WebSocketService::requestActiveQuestion);
    rig.net.backend.sendMessage(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("request_active_question")}});
    QVERIFY(requests.wait(10000));
    QVERIFY(questionsSent(mark).isEmpty());

    rig.startStreaming();
    Q_EMIT rig.net.ws.interviewQuestions(
        questionsObject({QStringLiteral("One [note]"), QStringLiteral("Two"), QStringLiteral("Three")}));
    mark = rig.mark();
    rig.engine->previousQuestion(); // on the first: nothing
    rig.engine->nextQuestion();
    rig.engine->nextQuestion();
    rig.engine->nextQuestion(); // on the last: nothing
    QCOMPARE(rig.engine->activeQuestionIndex(), 2);
    rig.net.backend.sendMessage(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("request_active_question")}});
    QVERIFY(requests.wait(10000));
    rig.engine->previousQuestion();
    rig.engine->previousQuestion();
    const QString active = QStringLiteral("active_question:");
    QCOMPARE(questionsSent(mark), (QStringList{active + "Two", active + "Three", active + "Three",
                                               active + "Two", active + "One [note]"}));

    // New questions reset the index without telling the server.
    rig.engine->nextQuestion();
    mark = rig.mark();
    QSignalSpy index(rig.engine.get(), &InterviewViewModel::activeQuestionIndexChanged);
    Q_EMIT rig.net.ws.interviewQuestions(questionsObject({QStringLiteral("Four")}));
    QCOMPARE(index.size(), 1);
    QCOMPARE(rig.engine->activeQuestionIndex(), 0);
    QVERIFY(questionsSent(mark).isEmpty());
}

QTEST_GUILESS_MAIN(TestInterviewForwarding)
#include "tst_interviewforwarding.moc"
