#include "interview/interviewtestsupport.h"

#include "Models/InterviewMode.h"

#include <QTest>

// A connection to the stand-in backend drops while the interview streams;
// each of the server's four answers on the new connection leads to its own
// messages, in order, and to audio again or a lasting pause.
using namespace InterviewTest;

Q_DECLARE_METATYPE(InterviewMode)
Q_DECLARE_METATYPE(InterviewStatus)

class TestInterviewRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void userPauseIsNotResumed();
};

void TestInterviewRecovery::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<InterviewMode>("mode");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<InterviewStatus>("to");

    const QString session = QStringLiteral("set_session");
    const QString id = QStringLiteral("interview_id");
    const QString followUps = QStringLiteral("set_follow_ups");
    const QString english = QStringLiteral("set_english_assessment");
    using M = InterviewMode;
    using S = InterviewStatus;
    QTest::newRow("resumed with the interview")
        << "resumedWithInterview" << M::assessment << QStringList{session} << S::streaming;
    QTest::newRow("resumed without it, transcript")
        << "resumedWithout" << M::transcript << QStringList{session, id} << S::streaming;
    QTest::newRow("resumed without it, assessment")
        << "resumedWithout" << M::assessment << QStringList{session, id, followUps} << S::streaming;
    QTest::newRow("fresh session, english")
        << "fresh" << M::english << QStringList{session, id, english} << S::streaming;
    QTest::newRow("fresh session, transcript")
        << "fresh" << M::transcript << QStringList{session, id} << S::streaming;
    QTest::newRow("session lost, recovery fails")
        << "recoveryFails" << M::assessment << QStringList{session} << S::paused;
}

void TestInterviewRecovery::answers()
{
    QFETCH(QString, answer);
    QFETCH(InterviewMode, mode);
    QFETCH(QStringList, sent);
    QFETCH(InterviewStatus, to);

    Rig rig;
    FakeBackend &backend = rig.net.backend;
    QVERIFY(rig.net.connectAndConfirm());
    BackendTest::LogCapture log;
    rig.startStreaming(QStringLiteral("abc"));
    rig.engine->selectMode(mode);
    const qsizetype mark = rig.mark();

    if (answer == QLatin1String("fresh")) {
        backend.forgetInterview();
    } else if (answer != QLatin1String("resumedWithInterview")) {
        backend.setAutoConfirm(false);
    }
    QSignalSpy paused(rig.engine.get(), &InterviewViewModel::statusChanged);
    backend.dropConnection();
    QTRY_VERIFY(rig.engine->pausedByDisconnect());
    QCOMPARE(rig.engine->status(), InterviewStatus::paused);
    QVERIFY(!rig.microphone->isRunning());
    QVERIFY(!rig.systemAudio->isRunning());
    QVERIFY(log.contains(QStringLiteral("[Interview] Disconnected during interview — pausing")));

    if (answer == QLatin1String("resumedWithout") || answer == QLatin1String("recoveryFails")) {
        QTRY_VERIFY(backend.textTypes().mid(mark).contains(QStringLiteral("set_session")));
        if (answer == QLatin1String("resumedWithout")) {
            backend.sendMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("session_resumed")},
                                            {QStringLiteral("session_id"), BackendTest::testMachineId}});
        } else {
            QSignalSpy notFound(&rig.net.ws, &WebSocketService::sessionNotFound);
            backend.setNextHTTPStatus(500);
            backend.answerSessionNotFound();
            QVERIFY(notFound.wait(10000));
        }
    }
    if (to == InterviewStatus::streaming) {
        QTRY_COMPARE(rig.engine->status(), InterviewStatus::streaming);
    } else {
        QTRY_VERIFY(!rig.engine->pausedByDisconnect());
        QVERIFY(log.contains(QStringLiteral("[Interview] Session recovery failed — staying paused")));
    }
    QCOMPARE(rig.engine->status(), to);
    QVERIFY(!rig.engine->pausedByDisconnect());
    QCOMPARE(rig.typesSince(mark), sent);
    if (sent.contains(QStringLiteral("interview_id"))) {
        const QJsonObject announced = backend.textMessages().at(mark + 1);
        QCOMPARE(announced.value(QStringLiteral("id")).toString(), QStringLiteral("abc"));
    }
    for (const QJsonObject &message : backend.textMessages().mid(mark)) {
        if (message.contains(QStringLiteral("enabled"))) {
            QVERIFY(message.value(QStringLiteral("enabled")).toBool());
        }
    }

    // Audio flows on the new connection exactly when the interview streams.
    const bool streaming = to == InterviewStatus::streaming;
    QCOMPARE(rig.microphone->isRunning(), streaming);
    QCOMPARE(rig.systemAudio->isRunning(), streaming);
    const qsizetype frames = backend.binaryFrames().size();
    Q_EMIT rig.audio.micAudioDetected(BackendTest::numberedChunk(7));
    (void)rig.typesSince(mark);
    QCOMPARE(backend.binaryFrames().size(), frames + (streaming ? 1 : 0));
    if (streaming) {
        QCOMPARE(backend.events().last().connection, 2);
    }
}

void TestInterviewRecovery::userPauseIsNotResumed()
{
    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    rig.startStreaming(QStringLiteral("abc"));
    rig.engine->pauseInterview();
    const qsizetype mark = rig.mark();
    QSignalSpy resumed(&rig.net.ws, &WebSocketService::sessionResumed);
    rig.net.backend.dropConnection();
    QVERIFY(resumed.wait(10000));
    QCOMPARE(rig.engine->status(), InterviewStatus::paused);
    QVERIFY(!rig.engine->pausedByDisconnect());
    QCOMPARE(rig.typesSince(mark), QStringList{QStringLiteral("set_session")});
    QVERIFY(!rig.microphone->isRunning());

    // A fresh session later does not restart it either.
    QSignalSpy fresh(&rig.net.ws, &WebSocketService::sessionFresh);
    rig.net.backend.forgetInterview();
    rig.net.backend.dropConnection();
    QVERIFY(fresh.wait(10000));
    QCOMPARE(rig.engine->status(), InterviewStatus::paused);
    QVERIFY(rig.net.backend.binaryFrames().isEmpty());
}

QTEST_GUILESS_MAIN(TestInterviewRecovery)
#include "tst_interviewrecovery.moc"
