#include "interview/interviewtestsupport.h"

#include "Models/RawValue.h"

#include <QElapsedTimer>
#include <QTest>

// The interview engine's status transitions, its audio pipeline and the
// starts that a stop, an acknowledgement or a lost connection overtake; the
// server's events are raised on the connected WebSocket service, and what the
// engine sends is read back on the stand-in backend.
using namespace InterviewTest;

Q_DECLARE_METATYPE(InterviewStatus)

namespace {

const QString micText = QStringLiteral("Microphone access required. Open System Settings to allow.");
const QString noAudioText =
    QStringLiteral("Could not capture system or microphone audio. Check System Settings.");

// Brings the engine into a named starting state.
void prepare(Rig &rig, const QString &from)
{
    if (from == QLatin1String("idle")) {
        return;
    }
    if (from == QLatin1String("error")) {
        rig.permissions.authorization = MicrophoneAuthorization::denied;
        rig.engine->setInterviewId(QStringLiteral("abc"));
        rig.engine->startInterviewWithId();
        rig.permissions.authorization = MicrophoneAuthorization::authorized;
        return;
    }
    rig.engine->setInterviewId(QStringLiteral("abc"));
    rig.engine->startInterviewWithId();
    if (from == QLatin1String("waiting")) {
        return;
    }
    if (from == QLatin1String("fallback")) {
        rig.systemAudio->failure = AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("no sink"));
    }
    Q_EMIT rig.net.ws.interviewQuestions(questionsObject({QStringLiteral("Q1")}));
    rig.systemAudio->failure.reset();
    if (from == QLatin1String("streaming") || from == QLatin1String("fallback")) {
        return;
    }
    if (from == QLatin1String("paused")) {
        rig.engine->pauseInterview();
        return;
    }
    Q_EMIT rig.net.ws.disconnected();
    if (from == QLatin1String("lost")) {
        return;
    }
    if (from == QLatin1String("lostResumedByHand")) {
        rig.engine->resumeInterview();
        return;
    }
    QFAIL(qPrintable(from));
}

void trigger(Rig &rig, const QString &name)
{
    InterviewViewModel &engine = *rig.engine;
    WebSocketService &ws = rig.net.ws;
    if (name == QLatin1String("startBlank")) {
        engine.setInterviewId(QStringLiteral("  \n\t "));
        engine.startInterviewWithId();
    } else if (name.startsWith(QLatin1String("start"))) {
        if (name == QLatin1String("startDenied")) {
            rig.permissions.authorization = MicrophoneAuthorization::denied;
        } else if (name == QLatin1String("startRestricted")) {
            rig.permissions.authorization = MicrophoneAuthorization::restricted;
        } else if (name == QLatin1String("startRefused") || name == QLatin1String("startPromptGranted")) {
            rig.permissions.authorization = MicrophoneAuthorization::notDetermined;
            rig.permissions.promptAnswer = name == QLatin1String("startPromptGranted");
        }
        engine.setInterviewId(QStringLiteral("  abc \n"));
        engine.startInterviewWithId();
    } else if (name == QLatin1String("questions")) {
        Q_EMIT ws.interviewQuestions(questionsObject({QStringLiteral("N1"), QStringLiteral("N2")}));
    } else if (name == QLatin1String("plan")) {
        Q_EMIT ws.interviewPlan(QJsonObject{{QStringLiteral("Intro"), QJsonArray{}}});
    } else if (name == QLatin1String("questionsOffline")) {
        ws.disconnect();
        Q_EMIT ws.interviewQuestions(QJsonObject{});
    } else if (name == QLatin1String("chatDoneGrace")) {
        Q_EMIT ws.chatComplete();
        rig.runScheduled();
    } else if (name == QLatin1String("pause")) {
        engine.pauseInterview();
    } else if (name == QLatin1String("resume")) {
        engine.resumeInterview();
    } else if (name == QLatin1String("retry")) {
        engine.retrySystemAudioCapture();
    } else if (name == QLatin1String("stop")) {
        engine.stopInterview();
    } else if (name == QLatin1String("ack")) {
        Q_EMIT ws.endInterviewAck();
    } else if (name == QLatin1String("lost")) {
        Q_EMIT ws.disconnected();
    } else if (name == QLatin1String("resumedWithInterview")) {
        Q_EMIT ws.sessionResumed(SessionResumedPayload{QStringLiteral("machine-A"), QStringLiteral("abc")});
    } else if (name == QLatin1String("resumedWithout")) {
        Q_EMIT ws.sessionResumed(SessionResumedPayload{QStringLiteral("machine-A"), std::nullopt});
    } else if (name == QLatin1String("fresh")) {
        Q_EMIT ws.sessionFresh();
    } else if (name == QLatin1String("freshOffline")) {
        ws.disconnect();
        Q_EMIT ws.sessionFresh();
    } else if (name == QLatin1String("notFound")) {
        Q_EMIT ws.sessionNotFound(QStringLiteral("session not found"));
    } else if (name == QLatin1String("notFoundFailed")) {
        Q_EMIT ws.sessionNotFound(QStringLiteral("session recovery failed"));
    } else {
        QFAIL(qPrintable(name));
    }
}

} // namespace

class TestInterviewEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void transitions_data();
    void transitions();
    void pipelineOutcomes_data();
    void pipelineOutcomes();
    void soundServerAwayShowsTheCaptureFailure_data();
    void soundServerAwayShowsTheCaptureFailure();
    void unpluggedMicrophone_data();
    void unpluggedMicrophone();
    void retryOutcomes_data();
    void retryOutcomes();
    void overtakenStarts_data();
    void overtakenStarts();
    void chatDoneGrace();
    void chatDoneGraceNeverEndsEarly();
    void promptAnswersLater();
    void stopAndAcknowledgementResets();
};

void TestInterviewEngine::initTestCase()
{
    qRegisterMetaType<InterviewStatus>();
}

void TestInterviewEngine::transitions_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<InterviewStatus>("to");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("pausedByDisconnect");
    QTest::addColumn<bool>("capturing");

    using S = InterviewStatus;
    const QStringList none;
    const QStringList chat{QStringLiteral("chat")};
    const QStringList id{QStringLiteral("interview_id")};
    const QStringList end{QStringLiteral("end_interview")};
    const QString noError;
    // clang-format off
    QTest::newRow("T1 blank identifier")          << "idle" << "startBlank" << S::idle << none << noError << false << false;
    QTest::newRow("T2 denied")                    << "idle" << "startDenied" << S::error << none << micText << false << false;
    QTest::newRow("T2 restricted")                << "idle" << "startRestricted" << S::error << none << micText << false << false;
    QTest::newRow("T3 prompt refused")            << "idle" << "startRefused" << S::error << none << "Microphone access required" << false << false;
    QTest::newRow("T4 authorized")                << "idle" << "start" << S::waitingForQuestions << chat << noError << false << false;
    QTest::newRow("T4 prompt granted")            << "idle" << "startPromptGranted" << S::waitingForQuestions << chat << noError << false << false;
    QTest::newRow("T4 from error keeps the text") << "error" << "start" << S::waitingForQuestions << chat << micText << false << false;
    QTest::newRow("T5 questions")                 << "waiting" << "questions" << S::streaming << id << noError << false << true;
    QTest::newRow("T6 plan")                      << "waiting" << "plan" << S::streaming << id << noError << false << true;
    QTest::newRow("T7 questions while streaming") << "streaming" << "questions" << S::streaming << none << noError << false << true;
    QTest::newRow("T8 chat_done, 2 s")            << "waiting" << "chatDoneGrace" << S::idle << none << noError << false << false;
    QTest::newRow("chat_done while streaming")    << "streaming" << "chatDoneGrace" << S::streaming << none << noError << false << true;
    QTest::newRow("T9 interview_id fails")        << "waiting" << "questionsOffline" << S::error << none << "Could not start interview: " << false << false;
    QTest::newRow("T11 pause")                    << "streaming" << "pause" << S::paused << none << noError << false << false;
    QTest::newRow("pause while waiting")          << "waiting" << "pause" << S::waitingForQuestions << none << noError << false << false;
    QTest::newRow("T12 resume")                   << "paused" << "resume" << S::streaming << none << noError << false << true;
    QTest::newRow("resume while streaming")       << "streaming" << "resume" << S::streaming << none << noError << false << true;
    QTest::newRow("T13 retry")                    << "fallback" << "retry" << S::streaming << none << noError << false << true;
    QTest::newRow("retry without a fault")        << "streaming" << "retry" << S::streaming << none << noError << false << true;
    QTest::newRow("retry while paused")           << "paused" << "retry" << S::paused << none << noError << false << false;
    QTest::newRow("T14 stop while streaming")     << "streaming" << "stop" << S::idle << end << noError << false << false;
    QTest::newRow("T14 stop while waiting")       << "waiting" << "stop" << S::idle << end << noError << false << false;
    QTest::newRow("T15 ack while streaming")      << "streaming" << "ack" << S::idle << none << noError << false << false;
    QTest::newRow("T16 lost while streaming")     << "streaming" << "lost" << S::paused << none << noError << true << false;
    QTest::newRow("lost while waiting")           << "waiting" << "lost" << S::waitingForQuestions << none << noError << false << false;
    QTest::newRow("lost while paused by user")    << "paused" << "lost" << S::paused << none << noError << false << false;
    QTest::newRow("T17 resumed with interview")   << "lost" << "resumedWithInterview" << S::streaming << none << noError << false << true;
    QTest::newRow("T18 resumed without")          << "lost" << "resumedWithout" << S::streaming << id << noError << false << true;
    QTest::newRow("user pause, resumed")          << "paused" << "resumedWithInterview" << S::paused << none << noError << false << false;
    QTest::newRow("user pause, fresh")            << "paused" << "fresh" << S::paused << none << noError << false << false;
    QTest::newRow("T19 fresh")                    << "lost" << "fresh" << S::streaming << id << noError << false << true;
    QTest::newRow("T19 fresh after hand resume")  << "lostResumedByHand" << "fresh" << S::streaming << id << noError << false << true;
    QTest::newRow("hand resume, then resumed")    << "lostResumedByHand" << "resumedWithInterview" << S::streaming << none << noError << true << true;
    QTest::newRow("T20 re-send fails")            << "lost" << "freshOffline" << S::paused << none << noError << false << false;
    QTest::newRow("T21 recovery failed")          << "lost" << "notFoundFailed" << S::paused << none << noError << false << false;
    QTest::newRow("not found, waiting")           << "lost" << "notFound" << S::paused << none << noError << true << false;
    QTest::newRow("not found without the flag")   << "streaming" << "notFoundFailed" << S::streaming << none << noError << false << true;
    // clang-format on
}

void TestInterviewEngine::transitions()
{
    QFETCH(QString, from);
    QFETCH(QString, event);
    QFETCH(InterviewStatus, to);
    QFETCH(QStringList, sent);
    QFETCH(QString, error);
    QFETCH(bool, pausedByDisconnect);
    QFETCH(bool, capturing);

    Rig rig;
    QVERIFY(rig.net.listening);
    QVERIFY(rig.net.connectAndConfirm());
    prepare(rig, from);
    const qsizetype mark = rig.mark();
    rig.settings.opened.clear();
    trigger(rig, event);
    // A prompt answered from the event loop has been answered by now.
    QCoreApplication::processEvents();

    QCOMPARE(rawValue(rig.engine->status()), rawValue(to));
    QCOMPARE(rig.typesSince(mark), sent);
    if (error.isEmpty()) {
        QVERIFY2(!rig.engine->errorMessage(), qPrintable(rig.engine->errorMessage().value_or(QString())));
    } else {
        QVERIFY(rig.engine->errorMessage());
        QVERIFY2(rig.engine->errorMessage()->startsWith(error), qPrintable(*rig.engine->errorMessage()));
    }
    QCOMPARE(rig.engine->pausedByDisconnect(), pausedByDisconnect);
    QCOMPARE(rig.microphone->isRunning(), capturing);
    QCOMPARE(rig.systemAudio->isRunning(), capturing);
    QCOMPARE(rig.systemAudioViewModel->interviewOwnsAudio(), capturing);

    // What the rows imply besides.
    if (to == InterviewStatus::error && error != QLatin1String("Could not start interview: ")) {
        QCOMPARE(rig.settings.opened, QStringList{SystemSettings::privacyMicrophone});
        QCOMPARE(rig.engine->interviewId(), QStringLiteral("  abc \n"));
    }
    if (sent.contains(QStringLiteral("chat"))) {
        QCOMPARE(rig.engine->interviewId(), QStringLiteral("abc"));
        QCOMPARE(rig.chatSentences.last(), QStringLiteral("I want to start interview with id abc"));
    }
    if (sent.contains(QStringLiteral("interview_id"))) {
        QCOMPARE(rig.net.backend.textMessages().at(mark).value(QStringLiteral("id")).toString(),
                 QStringLiteral("abc"));
        QVERIFY(rig.statusHistory.contains(InterviewStatus::startingAudio));
    }
    if (event == QLatin1String("startBlank")) {
        QVERIFY(rig.chatSentences.isEmpty());
        QCOMPARE(rig.permissions.requestCount, 0);
    }
    if (event == QLatin1String("chatDoneGrace") || event == QLatin1String("stop") ||
        event == QLatin1String("ack")) {
        QCOMPARE(rig.engine->interviewId().isEmpty(), to == InterviewStatus::idle);
    }
}

void TestInterviewEngine::pipelineOutcomes_data()
{
    QTest::addColumn<QString>("microphone");
    QTest::addColumn<bool>("systemOk");
    QTest::addColumn<bool>("audioUnavailable");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QString>("error");

    QTest::newRow("both") << "ok" << true << false << false << QString();
    QTest::newRow("microphone only") << "ok" << false << false << true << QString();
    QTest::newRow("system only, no input") << "none" << true << false << false << QString();
    // Linux lets every start go ahead: an input that does not open is the
    // same fallback, with no flag and no text.
    QTest::newRow("system only, input does not open") << "fails" << true << false << false << QString();
    QTest::newRow("neither") << "none" << false << true << false << noAudioText;
}

void TestInterviewEngine::pipelineOutcomes()
{
    QFETCH(QString, microphone);
    QFETCH(bool, systemOk);
    QFETCH(bool, audioUnavailable);
    QFETCH(bool, fallback);
    QFETCH(QString, error);
    const bool microphoneOk = microphone == QLatin1String("ok");

    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    if (microphone == QLatin1String("none")) {
        rig.microphone->device.reset();
    } else if (microphone == QLatin1String("fails")) {
        rig.microphone->failure = AudioPlatformError(QStringLiteral("qt"), 2, QStringLiteral("busy"));
    }
    if (!systemOk) {
        rig.systemAudio->failure = AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("refused"));
    }
    rig.startStreaming();

    // Streaming even without any audio.
    QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
    QCOMPARE(rig.engine->audioUnavailable(), audioUnavailable);
    QCOMPARE(rig.engine->microphoneFallbackActive(), fallback);
    QCOMPARE(rig.engine->errorMessage().value_or(QString()), error);
    QCOMPARE(rig.microphone->isRunning(), microphoneOk);
    QCOMPARE(rig.systemAudio->isRunning(), systemOk);
    QVERIFY(rig.systemAudioViewModel->interviewOwnsAudio());
}

void TestInterviewEngine::soundServerAwayShowsTheCaptureFailure_data()
{
    QTest::addColumn<bool>("systemOk");
    QTest::addColumn<bool>("pressRetry");
    QTest::newRow("both streams") << true << false;
    QTest::newRow("both streams, Retry pressed while away") << true << true;
    QTest::newRow("microphone only") << false << false;
}

// While the sound server is away the panel shows the capture failure, and
// only then: before and after it, the flags the interview had.
void TestInterviewEngine::soundServerAwayShowsTheCaptureFailure()
{
    QFETCH(bool, systemOk);
    QFETCH(bool, pressRetry);
    Rig rig;
    rig.audio.setReconnectPolicy({.firstDelay = std::chrono::milliseconds(pressRetry ? 60000 : 5),
                                  .maxDelay = std::chrono::milliseconds(pressRetry ? 60000 : 10),
                                  .attempts = 1000});
    QVERIFY(rig.net.connectAndConfirm());
    const AudioPlatformError refused(QStringLiteral("pulse"), 1, QStringLiteral("Connection refused"));
    if (!systemOk) {
        rig.systemAudio->failure = refused;
    }
    rig.startStreaming();
    QTRY_COMPARE(rig.engine->status(), InterviewStatus::streaming);
    QCOMPARE(rig.engine->microphoneFallbackActive(), !systemOk);
    QVERIFY(!rig.engine->audioUnavailable());
    QVERIFY(!rig.engine->errorMessage());

    rig.systemAudio->failure = refused;
    rig.microphone->failure = refused;
    rig.microphone->endByItself();
    rig.systemAudio->endByItself();
    QTRY_VERIFY(rig.engine->audioUnavailable());
    QCOMPARE(rig.engine->errorMessage().value_or(QString()), noAudioText);
    QVERIFY(!rig.engine->microphoneFallbackActive());
    QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
    const int micStarts = rig.microphone->startCount();
    if (pressRetry) {
        // Retry tries the server at once and keeps the interview as it is.
        rig.engine->retrySystemAudioCapture();
        QCOMPARE(rig.microphone->startCount(), micStarts + 1);
        QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
        QVERIFY(rig.engine->audioUnavailable());
    } else {
        QTRY_VERIFY(rig.microphone->startCount() > micStarts + 2);
        QVERIFY(rig.engine->audioUnavailable());
    }

    rig.microphone->failure.reset();
    if (systemOk) {
        rig.systemAudio->failure.reset();
    }
    if (pressRetry) {
        rig.engine->retrySystemAudioCapture();
    }
    QTRY_VERIFY(!rig.engine->audioUnavailable());
    QVERIFY(!rig.engine->errorMessage());
    QCOMPARE(rig.engine->microphoneFallbackActive(), !systemOk);
    QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
    QVERIFY(rig.microphone->isRunning());
    QCOMPARE(rig.systemAudio->isRunning(), systemOk);
}

void TestInterviewEngine::unpluggedMicrophone_data()
{
    QTest::addColumn<bool>("otherInput");
    QTest::addColumn<bool>("systemOk");
    QTest::newRow("another input: it is used") << true << true;
    QTest::newRow("no other input: no audio until it is back") << false << true;
    QTest::newRow("no other input, microphone only") << false << false;
}

// The chosen microphone unplugged during the interview: with another input
// the interview goes on as it was; without one the panel shows the capture
// failure until the microphone is back, and then the flags it had.
void TestInterviewEngine::unpluggedMicrophone()
{
    QFETCH(bool, otherInput);
    QFETCH(bool, systemOk);
    Rig rig;
    const AudioDevice headset{QStringLiteral("usb_headset"), QStringLiteral("USB Headset"), false};
    rig.microphone->inputs = {headset};
    if (!otherInput) {
        rig.microphone->device.reset();
    }
    rig.audio.setChosenInput([] { return std::optional<QString>(QStringLiteral("usb_headset")); });
    if (!systemOk) {
        rig.systemAudio->failure = AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("refused"));
    }
    QVERIFY(rig.net.connectAndConfirm());
    rig.startStreaming();
    QTRY_COMPARE(rig.engine->status(), InterviewStatus::streaming);
    QCOMPARE(rig.microphone->startedDevice()->id, headset.id);
    QCOMPARE(rig.engine->microphoneFallbackActive(), !systemOk);

    QSignalSpy unavailable(rig.engine.get(), &InterviewViewModel::audioUnavailableChanged);
    rig.microphone->unplug(headset.id);
    if (otherInput) {
        QTRY_COMPARE(rig.microphone->startedDevice()->id, QStringLiteral("fake_mic"));
        QVERIFY(rig.microphone->isRunning());
        QCoreApplication::processEvents();
        QCOMPARE(unavailable.size(), 0);
        QVERIFY(!rig.engine->audioUnavailable());
    } else {
        QTRY_VERIFY(rig.engine->audioUnavailable());
        QCOMPARE(rig.engine->errorMessage().value_or(QString()), noAudioText);
        QVERIFY(!rig.engine->microphoneFallbackActive());
        QVERIFY(rig.microphone->isWatching());
    }
    QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
    QCOMPARE(rig.systemAudio->isRunning(), systemOk);

    rig.microphone->plugIn(headset);
    QTRY_COMPARE(rig.microphone->startedDevice()->id, headset.id);
    QTRY_VERIFY(!rig.engine->audioUnavailable());
    QVERIFY(!rig.engine->errorMessage());
    QCOMPARE(rig.engine->microphoneFallbackActive(), !systemOk);
    QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
    QVERIFY(rig.microphone->isRunning());
}

void TestInterviewEngine::retryOutcomes_data()
{
    QTest::addColumn<bool>("microphoneAtFirst");
    QTest::addColumn<bool>("systemOnRetry");
    QTest::addColumn<bool>("microphoneOnRetry");
    QTest::addColumn<bool>("audioUnavailable");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QString>("error");

    const QString retryText = QStringLiteral("Could not capture any audio. Check System Settings.");
    QTest::newRow("system now works") << true << true << true << false << false << QString();
    QTest::newRow("system fails again") << true << false << true << false << true << QString();
    QTest::newRow("nothing works") << false << false << false << true << false << retryText;
    QTest::newRow("microphone comes back") << false << false << true << false << true << QString();
}

void TestInterviewEngine::retryOutcomes()
{
    QFETCH(bool, microphoneAtFirst);
    QFETCH(bool, systemOnRetry);
    QFETCH(bool, microphoneOnRetry);
    QFETCH(bool, audioUnavailable);
    QFETCH(bool, fallback);
    QFETCH(QString, error);

    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    const std::optional<AudioDevice> device = rig.microphone->device;
    if (!microphoneAtFirst) {
        rig.microphone->device.reset();
    }
    rig.systemAudio->failure = AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("refused"));
    rig.startStreaming();
    QVERIFY(rig.engine->audioUnavailable() || rig.engine->microphoneFallbackActive());
    QCoreApplication::processEvents(); // the capturing flags follow the starts

    rig.systemAudio->failure.reset();
    if (!systemOnRetry) {
        rig.systemAudio->failure = AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("refused"));
    }
    rig.microphone->device = microphoneOnRetry ? device : std::nullopt;
    rig.statusHistory.clear();
    rig.engine->retrySystemAudioCapture();

    QCOMPARE(rig.statusHistory.first(), InterviewStatus::startingAudio);
    QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
    QCOMPARE(rig.engine->audioUnavailable(), audioUnavailable);
    QCOMPARE(rig.engine->microphoneFallbackActive(), fallback);
    QCOMPARE(rig.engine->errorMessage().value_or(QString()), error);
    QCOMPARE(rig.systemAudio->isRunning(), systemOnRetry);
    QCOMPARE(rig.microphone->isRunning(), microphoneOnRetry);
}

void TestInterviewEngine::overtakenStarts_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("during");
    QTest::addColumn<QString>("event");
    QTest::addColumn<InterviewStatus>("to");

    for (const char *start : {"questions", "resume", "restart"}) {
        for (const char *during : {"microphone", "system"}) {
            QTest::addRow("%s, finish during the %s start", start, during)
                << start << during << "stop" << InterviewStatus::idle;
            QTest::addRow("%s, acknowledgement during the %s start", start, during)
                << start << during << "ack" << InterviewStatus::idle;
            QTest::addRow("%s, lost connection during the %s start", start, during)
                << start << during << "lost" << InterviewStatus::paused;
        }
    }
    QTest::newRow("retry, finish during the system start") << "retry"
                                                           << "system"
                                                           << "stop" << InterviewStatus::idle;
    QTest::newRow("retry, lost connection during the microphone start") << "retry"
                                                                        << "microphone"
                                                                        << "lost" << InterviewStatus::paused;
}

void TestInterviewEngine::overtakenStarts()
{
    QFETCH(QString, start);
    QFETCH(QString, during);
    QFETCH(QString, event);
    QFETCH(InterviewStatus, to);

    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    rig.engine->setInterviewId(QStringLiteral("abc"));
    if (start == QLatin1String("questions")) {
        rig.engine->startInterviewWithId();
    } else if (start == QLatin1String("retry")) {
        // Streaming on the system audio alone, so that the retry starts both.
        rig.microphone->device.reset();
        rig.systemAudio->failure = AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("refused"));
        rig.startStreaming(QStringLiteral("abc"));
        QVERIFY(rig.engine->audioUnavailable());
        rig.microphone->device =
            AudioDevice{QStringLiteral("fake_mic"), QStringLiteral("Fake Microphone"), false};
        rig.systemAudio->failure.reset();
        QCoreApplication::processEvents();
    } else {
        rig.startStreaming(QStringLiteral("abc"));
        Q_EMIT rig.net.ws.disconnected();
        QCOMPARE(rig.engine->status(), InterviewStatus::paused);
    }

    const auto interrupt = [&rig, event] {
        QCOMPARE(rig.engine->status(), InterviewStatus::startingAudio);
        if (event == QLatin1String("stop")) {
            rig.engine->stopInterview();
        } else if (event == QLatin1String("ack")) {
            Q_EMIT rig.net.ws.endInterviewAck();
        } else {
            Q_EMIT rig.net.ws.disconnected();
        }
    };
    if (during == QLatin1String("microphone")) {
        rig.microphone->duringStart = interrupt;
    } else {
        rig.systemAudio->duringStart = interrupt;
    }
    const qsizetype mark = rig.mark();
    if (start == QLatin1String("questions")) {
        Q_EMIT rig.net.ws.interviewQuestions(questionsObject({QStringLiteral("Q1")}));
    } else if (start == QLatin1String("resume")) {
        Q_EMIT rig.net.ws.sessionResumed(
            SessionResumedPayload{QStringLiteral("machine-A"), QStringLiteral("abc")});
    } else if (start == QLatin1String("restart")) {
        Q_EMIT rig.net.ws.sessionFresh();
    } else {
        rig.engine->retrySystemAudioCapture();
    }
    QVERIFY(!rig.microphone->duringStart && !rig.systemAudio->duringStart);
    QCoreApplication::processEvents();

    // The overtaken start left nothing running and the state as the event
    // set it.
    QCOMPARE(rawValue(rig.engine->status()), rawValue(to));
    QVERIFY(!rig.microphone->isRunning());
    QVERIFY(!rig.systemAudio->isRunning());
    QVERIFY(!rig.systemAudioViewModel->interviewOwnsAudio());
    QCOMPARE(rig.engine->pausedByDisconnect(), event == QLatin1String("lost"));
    QCOMPARE(rig.statusHistory.last(), to);

    // No audio reaches the server afterwards.
    Q_EMIT rig.audio.micAudioDetected(BackendTest::numberedChunk(1));
    Q_EMIT rig.audio.candidateSpeechStarted();
    const QStringList sent = rig.typesSince(mark);
    QVERIFY2(!sent.contains(QStringLiteral("candidate_speech_start")), qPrintable(sent.join(u',')));
    QVERIFY(rig.net.backend.binaryFrames().isEmpty());
}

void TestInterviewEngine::chatDoneGrace()
{
    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    rig.engine->setInterviewId(QStringLiteral("abc"));
    rig.engine->startInterviewWithId();

    // chat_done, then the questions within the grace: the start goes on.
    Q_EMIT rig.net.ws.chatComplete();
    QCOMPARE(rig.scheduled.size(), 1);
    QCOMPARE(rig.scheduled.first().delay, std::chrono::milliseconds(2000));
    Q_EMIT rig.net.ws.interviewQuestions(questionsObject({QStringLiteral("Q1")}));
    rig.runScheduled();
    QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
    QCOMPARE(rig.engine->interviewId(), QStringLiteral("abc"));

    // chat_done while streaming schedules nothing.
    Q_EMIT rig.net.ws.chatComplete();
    QVERIFY(rig.scheduled.isEmpty());

    // A grace left over from a finished start does not abandon the next one.
    rig.engine->stopInterview();
    rig.engine->setInterviewId(QStringLiteral("abc"));
    rig.engine->startInterviewWithId();
    Q_EMIT rig.net.ws.chatComplete();
    rig.engine->stopInterview();
    rig.engine->setInterviewId(QStringLiteral("def"));
    rig.engine->startInterviewWithId();
    rig.runScheduled();
    QCOMPARE(rig.engine->status(), InterviewStatus::waitingForQuestions);
    QCOMPARE(rig.engine->interviewId(), QStringLiteral("def"));

    // Without any answer the start is abandoned, with no error text.
    Q_EMIT rig.net.ws.chatComplete();
    rig.runScheduled();
    QCOMPARE(rig.engine->status(), InterviewStatus::idle);
    QVERIFY(rig.engine->interviewId().isEmpty());
    QVERIFY(!rig.engine->errorMessage());

    // The engine gone before the grace ends: the job does nothing.
    rig.engine->setInterviewId(QStringLiteral("abc"));
    rig.engine->startInterviewWithId();
    Q_EMIT rig.net.ws.chatComplete();
    rig.engine.reset();
    rig.runScheduled();
}

void TestInterviewEngine::chatDoneGraceNeverEndsEarly()
{
    // The engine's own scheduler on the real event loop: the grace is a lower
    // bound, so only an early give-up fails (load can only make it later).
    Rig rig;
    rig.engine.reset();
    rig.makeEngine(InterviewTiming{});
    QVERIFY(rig.net.connectAndConfirm());
    for (int start = 0; start < 3; ++start) {
        rig.engine->setInterviewId(QStringLiteral("abc"));
        rig.engine->startInterviewWithId();
        QCOMPARE(rig.engine->status(), InterviewStatus::waitingForQuestions);

        QElapsedTimer sinceChatDone;
        qint64 gaveUpAfter = -1;
        const QMetaObject::Connection watch =
            QObject::connect(rig.engine.get(), &InterviewViewModel::statusChanged, rig.engine.get(), [&] {
                if (rig.engine->status() == InterviewStatus::idle && gaveUpAfter < 0) {
                    gaveUpAfter = sinceChatDone.elapsed();
                }
            });
        sinceChatDone.start();
        Q_EMIT rig.net.ws.chatComplete();
        QTRY_VERIFY_WITH_TIMEOUT(gaveUpAfter >= 0, 30000);
        QObject::disconnect(watch);
        QVERIFY2(gaveUpAfter >= InterviewViewModel::chatDoneGrace.count(),
                 qPrintable(QStringLiteral("gave up after %1 ms").arg(gaveUpAfter)));
        QVERIFY(rig.engine->interviewId().isEmpty());
    }
}

void TestInterviewEngine::promptAnswersLater()
{
    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    rig.permissions.authorization = MicrophoneAuthorization::notDetermined;
    rig.permissions.answerLater = true;
    rig.engine->setInterviewId(QStringLiteral("abc"));
    rig.engine->startInterviewWithId();
    // The start returned at once; nothing changes until the user answers.
    QCOMPARE(rig.engine->status(), InterviewStatus::idle);
    QVERIFY(rig.chatSentences.isEmpty());
    QTRY_COMPARE(rig.engine->status(), InterviewStatus::waitingForQuestions);
    QCOMPARE(rig.chatSentences, QStringList{QStringLiteral("I want to start interview with id abc")});
}

void TestInterviewEngine::stopAndAcknowledgementResets()
{
    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    rig.startStreaming(QStringLiteral("abc"));
    rig.engine->toggleEnglishAssessment();
    rig.engine->nextQuestion();
    Q_EMIT rig.net.ws.interviewPlan(
        QJsonObject{{QStringLiteral("Intro"), QJsonArray{}}, {QStringLiteral("Wrap-up"), QJsonArray{}}});
    rig.engine->setActivePlanTopicIndex(1);
    rig.engine->setManualMode(true);

    // The server ends the interview on its own: the smaller reset.
    Q_EMIT rig.net.ws.endInterviewAck();
    QCOMPARE(rig.engine->status(), InterviewStatus::idle);
    QVERIFY(rig.engine->questions().isEmpty());
    QVERIFY(rig.engine->interviewPlan().isEmpty());
    QCOMPARE(rig.engine->activeQuestionIndex(), 1);
    QCOMPARE(rig.engine->activePlanTopicIndex(), 0);
    QVERIFY(rig.engine->englishAssessmentEnabled());
    QVERIFY(rig.engine->manualMode());
    QVERIFY(rig.engine->interviewId().isEmpty());
    QCOMPARE(rig.endedCount, 0);

    // Finish: the full reset, the callback, and the acknowledgement later.
    rig.engine->setInterviewId(QStringLiteral("abc"));
    rig.engine->startInterviewWithId();
    Q_EMIT rig.net.ws.interviewQuestions(questionsObject({QStringLiteral("Q1"), QStringLiteral("Q2")}));
    rig.engine->toggleFollowUps();
    rig.engine->nextQuestion();
    rig.engine->setShowStopDialog(true);
    QSignalSpy acks(&rig.net.ws, &WebSocketService::endInterviewAck);
    rig.engine->stopInterview();
    QCOMPARE(rig.endedCount, 1);
    QCOMPARE(rig.engine->status(), InterviewStatus::idle);
    QVERIFY(!rig.engine->showStopDialog());
    QCOMPARE(rig.engine->activeQuestionIndex(), 0);
    QVERIFY(!rig.engine->followUpsEnabled());
    QVERIFY(!rig.engine->englishAssessmentEnabled());
    QVERIFY(rig.engine->manualMode());
    QVERIFY(!rig.microphone->isRunning());
    QVERIFY(!rig.systemAudio->isRunning());
    QVERIFY(acks.wait(10000));
    QCOMPARE(rig.engine->status(), InterviewStatus::idle);
    QCOMPARE(rig.endedCount, 1);
}

QTEST_GUILESS_MAIN(TestInterviewEngine)
#include "tst_interviewengine.moc"
