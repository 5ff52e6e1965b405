// The scripted stand-in backend of scripts/run against the real WebSocket
// service, completion view model and interview engine: the start in both
// forms, guidance, assessments on the end of speech and on the timer,
// follow-ups in Assessment mode, English mode, a reconnect in the middle of an
// assessment, an identifier that names no interview, and the end.
#include "interview/interviewtestsupport.h"

#include "Services/DatabaseService.h"
#include "ViewModels/CompletionViewModel.h"
#include "fakes/InMemoryKeychain.h"
#include "standins/ScriptedBackend.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace InterviewTest;
using namespace std::chrono_literals;

namespace {

// Version 4; the last digit decides the form: even gives questions with
// reasons, odd an interview plan.
const QString questionsInterview = QStringLiteral("8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e");
const QString planInterview = QStringLiteral("3f6c1a9e-2b7d-4c8e-a1f0-5d9e7b3c2a41");

// Quick, and no assessment unless a speech event asks for one.
StandInTiming quickTiming()
{
    StandInTiming timing;
    timing.stageDelay = 2ms;
    timing.chunkIntervalMin = 1ms;
    timing.chunkIntervalMax = 3ms;
    timing.firstAssessment = 1h;
    timing.assessmentIntervalMin = 1h;
    timing.assessmentIntervalMax = 1h;
    timing.audioSilence = 1h;
    timing.activeQuestionRequest = 5ms;
    return timing;
}

// Chunks far enough apart that the test acts between two of them.
StandInTiming slowChunks()
{
    StandInTiming timing = quickTiming();
    timing.chunkIntervalMin = 100ms;
    timing.chunkIntervalMax = 100ms;
    return timing;
}

// The sections the response panel shows for an assessment text: the text
// before the first header is the "assessment", then one section per
// "Comment" or "Recommendation" header line (asterisks and a colon allowed).
QList<std::pair<QString, QString>> sections(const QString &text)
{
    const auto header = [](const QString &line) {
        QString word = line.trimmed().toLower();
        word.remove(QStringLiteral("**"));
        word.remove(u'*');
        for (const QString &kind : {QStringLiteral("comment"), QStringLiteral("recommendation")}) {
            if (word == kind || word == kind + u':') {
                return kind;
            }
        }
        return QString();
    };
    QList<std::pair<QString, QString>> found;
    QString kind = QStringLiteral("assessment");
    QStringList pending;
    const auto flush = [&found, &kind, &pending] {
        const QString body = pending.join(u'\n').trimmed();
        if (!body.isEmpty()) {
            found.append({kind, body});
        }
        pending.clear();
    };
    for (const QString &line : text.trimmed().split(u'\n')) {
        const QString kindOfLine = header(line);
        if (kindOfLine.isEmpty()) {
            pending.append(line);
        } else {
            flush();
            kind = kindOfLine;
        }
    }
    flush();
    return found;
}

QStringList sectionKinds(const QString &text)
{
    QStringList kinds;
    for (const auto &[kind, body] : sections(text)) {
        kinds.append(kind);
    }
    return kinds;
}

const QStringList threeSections{QStringLiteral("assessment"), QStringLiteral("comment"),
                                QStringLiteral("recommendation")};

QStringList activeQuestionsSent(const FakeBackend &backend)
{
    QStringList questions;
    for (const QJsonObject &message : backend.textMessages()) {
        if (message.value(QStringLiteral("type")).toString() == QLatin1String("active_question")) {
            questions.append(message.value(QStringLiteral("question")).toString());
        }
    }
    return questions;
}

// The program's composition around the stand-in: the engine's chat sentence
// goes through the completion view model, as the application delegate wires
// it, and the end of an interview clears the answer state.
struct Stack
{
    explicit Stack(StandInTiming timing = quickTiming())
        : script(rig.net.backend, timing)
        , database(dir.path())
        , completion(rig.net.ws, &rig.net.api, database, rig.defaults, keychain)
    {
        script.setSeed(20240611);
        rig.engine->setChatSubmitHandler([this](const QString &text) {
            completion.setInput(text);
            completion.submit();
        });
        rig.engine->setOnInterviewEnded([this] { completion.resetAnswerState(); });
        QObject::connect(&completion, &CompletionViewModel::processingStatusTextChanged, &completion, [this] {
            if (const std::optional<QString> label = completion.processingStatusText()) {
                labels.append(*label);
            }
        });
    }

    ~Stack() { rig.net.ws.disconnect(); }

    // Starts the interview and waits until it streams.
    [[nodiscard]] bool start(const QString &id)
    {
        if (!rig.net.connectAndConfirm()) {
            return false;
        }
        rig.engine->setInterviewId(id);
        rig.engine->startInterviewWithId();
        return QTest::qWaitFor([this] { return rig.engine->status() == InterviewStatus::streaming; }, 10000);
    }

    // Starts in the questions form and waits until the first question is
    // reported as the one on screen.
    [[nodiscard]] bool startWithQuestionOnScreen()
    {
        return start(questionsInterview) &&
               QTest::qWaitFor(
                   [this] {
                       return !rig.engine->questions().isEmpty() &&
                              activeQuestionsSent(rig.net.backend)
                                  .contains(rig.engine->questions().at(0).question());
                   },
                   10000);
    }

    void speechStop()
    {
        (void)BackendTest::runToEnd(rig.net.ws.sendCandidateSpeechStop(QDateTime::currentMSecsSinceEpoch()));
    }

    Rig rig;
    ScriptedBackend script;
    QTemporaryDir dir;
    DatabaseService database;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    CompletionViewModel completion;
    QStringList labels;
};

} // namespace

class TestStandInsInterview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsInBothForms_data();
    void startsInBothForms();
    void assessmentAfterTheEndOfSpeech();
    void assessmentsOnTheTimerWithoutAudio();
    void pauseHoldsTheTimer();
    void followUpsInAssessmentMode();
    void englishMode();
    void reconnectFinishesTheAssessment();
    void identifierThatNamesNoInterview_data();
    void identifierThatNamesNoInterview();
    void endInterview();
};

void TestStandInsInterview::startsInBothForms_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("plan");
    QTest::newRow("questions with reasons") << questionsInterview << false;
    QTest::newRow("interview plan") << planInterview << true;
}

void TestStandInsInterview::startsInBothForms()
{
    QFETCH(QString, id);
    QFETCH(bool, plan);
    Stack stack;
    QVERIFY(stack.start(id));
    InterviewViewModel &engine = *stack.rig.engine;

    QStringList topics;
    if (plan) {
        QVERIFY(engine.questions().isEmpty());
        for (const InterviewPlanTopic &topic : engine.interviewPlan()) {
            topics.append(topic.topic());
            QVERIFY2(topic.questions().size() >= 2 && topic.questions().size() <= 3,
                     qPrintable(topic.topic()));
            for (const QString &question : topic.questions()) {
                QVERIFY(question.endsWith(u'?') || question.endsWith(u'.'));
            }
        }
    } else {
        QVERIFY(engine.interviewPlan().isEmpty());
        QHash<QString, int> perTopic;
        for (const InterviewQuestion &question : engine.questions()) {
            if (!topics.contains(question.topic())) {
                topics.append(question.topic());
            }
            ++perTopic[question.topic()];
            QVERIFY2(!question.justification().isEmpty(), qPrintable(question.question()));
        }
        for (const int count : std::as_const(perTopic)) {
            QVERIFY(count >= 2 && count <= 3);
        }
        // The question on screen, asked for by the server.
        QTRY_VERIFY(activeQuestionsSent(stack.rig.net.backend).contains(engine.questions().at(0).question()));
    }
    QVERIFY2(topics.size() >= 3 && topics.size() <= 4, qPrintable(topics.join(u',')));
    QVERIFY(topics.contains(QStringLiteral("Teamwork and ownership")));

    // Stages, then the guidance, then the end of the answer.
    QVERIFY(stack.labels.contains(QStringLiteral("Reviewing your request...")));
    QVERIFY(stack.labels.contains(QStringLiteral("Preparing interview...")));
    QTRY_VERIFY(!stack.completion.isLoading());
    QVERIFY2(stack.completion.response().startsWith(QStringLiteral("The interview")),
             qPrintable(stack.completion.response()));
    QVERIFY(stack.completion.response().contains(QStringLiteral("Backend Engineer")));
    QCOMPARE(stack.completion.processingStatusText(), std::nullopt);

    // The client announced the interview once, after the questions.
    const auto announced = [&stack] {
        QStringList ids;
        for (const QJsonObject &message : stack.rig.net.backend.textMessages()) {
            if (message.value(QStringLiteral("type")).toString() == QLatin1String("interview_id")) {
                ids.append(message.value(QStringLiteral("id")).toString());
            }
        }
        return ids;
    };
    QTRY_COMPARE(announced(), QStringList{id});
}

void TestStandInsInterview::assessmentAfterTheEndOfSpeech()
{
    Stack stack;
    QVERIFY(stack.startWithQuestionOnScreen());
    WebSocketService &ws = stack.rig.net.ws;
    const QString onScreen = stack.rig.engine->questions().at(0).question();

    // The candidate speaks: the assessment shown so far is out of date.
    (void)BackendTest::runToEnd(ws.sendCandidateSpeechStart());
    QTRY_VERIFY(stack.completion.assessmentIsStale());

    QSignalSpy stopped(&ws, &WebSocketService::candidateStoppedSpeaking);
    QSignalSpy chunks(&ws, &WebSocketService::assessmentChunk);
    QSignalSpy done(&ws, &WebSocketService::assessmentComplete);
    QSignalSpy streaming(&stack.completion, &CompletionViewModel::isAssessmentStreamingChanged);
    QSignalSpy answers(&ws, &WebSocketService::chatComplete);
    const QString readyGuidance = stack.completion.response();
    stack.speechStop();
    QVERIFY(done.wait(10000));
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!streaming.isEmpty());
    QVERIFY(!stack.completion.isAssessmentStreaming());
    QVERIFY(!stack.completion.assessmentIsStale());

    // Small chunks that make up the text, about the question on screen, in
    // the three sections.
    QVERIFY2(chunks.size() >= 10, qPrintable(QString::number(chunks.size())));
    QString joined;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QString chunk = chunks.at(i).at(0).toString();
        QVERIFY2(chunk.size() <= 40 && (chunk.size() >= 20 || i == chunks.size() - 1), qPrintable(chunk));
        joined += chunk;
    }
    const QString text = stack.completion.assessmentText();
    QCOMPARE(text, joined);
    QVERIFY2(text.startsWith(QStringLiteral("On \u201C") + onScreen + QStringLiteral("\u201D:")),
             qPrintable(text));
    QCOMPARE(sectionKinds(text), threeSections);

    // Then a short note for the interviewer, in place of the first answer.
    QTRY_VERIFY(!answers.isEmpty());
    const QString note = stack.completion.response();
    QVERIFY2(note != readyGuidance && note.endsWith(u'.'), qPrintable(note));
}

void TestStandInsInterview::assessmentsOnTheTimerWithoutAudio()
{
    StandInTiming timing = quickTiming();
    timing.firstAssessment = 20ms;
    timing.assessmentIntervalMin = 50ms;
    timing.assessmentIntervalMax = 80ms;
    Stack stack(timing);
    QSignalSpy done(&stack.rig.net.ws, &WebSocketService::assessmentComplete);
    QSignalSpy texts(&stack.completion, &CompletionViewModel::assessmentTextChanged);
    QVERIFY(stack.start(planInterview));

    // No frame and no speech event: assessments come anyway, one after the
    // other, each complete.
    QTRY_VERIFY_WITH_TIMEOUT(done.size() >= 2, 20000);
    QCOMPARE(sectionKinds(stack.completion.assessmentText()), threeSections);
    QVERIFY(!stack.completion.response().startsWith(QStringLiteral("The interview plan")));
    QVERIFY(!stack.completion.response().isEmpty());
}

// Audio that flowed and stopped is a pause: the timer's assessments wait
// until it flows again.
void TestStandInsInterview::pauseHoldsTheTimer()
{
    StandInTiming timing = quickTiming();
    timing.firstAssessment = 20ms;
    timing.assessmentIntervalMin = 40ms;
    timing.assessmentIntervalMax = 60ms;
    timing.audioSilence = 150ms;
    Stack stack(timing);
    BackendTest::LogCapture log;
    QVERIFY(stack.start(planInterview));
    const std::vector<float> speech = toneSamples(3840, 0.2F);
    const auto speak = [&stack, &speech] { stack.rig.microphone->pushFloats(speech, 48000, 1); };
    speak();
    QTRY_VERIFY(!log.linesStartingWith(QStringLiteral("[Backend] microphone audio arrives")).isEmpty());

    stack.rig.engine->pauseInterview();
    QCOMPARE(stack.rig.engine->status(), InterviewStatus::paused);
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.linesStartingWith(QStringLiteral("[Backend] no audio for a while")).isEmpty(), 10000);
    QSignalSpy done(&stack.rig.net.ws, &WebSocketService::assessmentComplete);

    stack.rig.engine->resumeInterview();
    QTRY_COMPARE(stack.rig.engine->status(), InterviewStatus::streaming);
    QTRY_VERIFY_WITH_TIMEOUT((speak(), !done.isEmpty()), 20000);
    QVERIFY(log.contains(QStringLiteral("[Backend] audio flows again: assessments go on")));
}

void TestStandInsInterview::followUpsInAssessmentMode()
{
    Stack stack;
    QVERIFY(stack.startWithQuestionOnScreen());
    InterviewViewModel &engine = *stack.rig.engine;
    QStringList planned;
    QStringList topics;
    for (const InterviewQuestion &question : engine.questions()) {
        planned.append(question.question());
        topics.append(question.topic());
    }

    // Assessment mode brings follow-ups about where the interview stands, and
    // the server asks which of them is on screen.
    const auto followUpsShown = [&engine, &planned, &topics] {
        const QList<InterviewQuestion> questions = engine.questions();
        if (questions.size() < 2 || questions.size() > 3) {
            return false;
        }
        for (const InterviewQuestion &question : questions) {
            if (planned.contains(question.question()) || !topics.contains(question.topic()) ||
                question.justification().isEmpty()) {
                return false;
            }
        }
        return true;
    };
    engine.selectMode(InterviewMode::assessment);
    QTRY_VERIFY(followUpsShown());
    QTRY_VERIFY(activeQuestionsSent(stack.rig.net.backend).contains(engine.questions().at(0).question()));

    // Every answer then brings its assessment and new follow-ups.
    QSignalSpy done(&stack.rig.net.ws, &WebSocketService::assessmentComplete);
    QSignalSpy lists(&engine, &InterviewViewModel::questionsChanged);
    stack.speechStop();
    QVERIFY(done.wait(10000));
    QCOMPARE(sectionKinds(stack.completion.assessmentText()), threeSections);
    QTRY_VERIFY(!lists.isEmpty());
    QTRY_VERIFY(followUpsShown());
}

void TestStandInsInterview::englishMode()
{
    Stack stack;
    BackendTest::LogCapture log;
    QVERIFY(stack.startWithQuestionOnScreen());
    stack.rig.engine->selectMode(InterviewMode::english);
    QTRY_VERIFY(
        !log.linesStartingWith(QStringLiteral("[WS] set_english_assessment ack: enabled=1")).isEmpty());

    QSignalSpy done(&stack.rig.net.ws, &WebSocketService::assessmentComplete);
    stack.speechStop();
    QVERIFY(done.wait(10000));
    const QString text = stack.completion.assessmentText();
    QCOMPARE(sectionKinds(text), threeSections);
    QVERIFY2(text.contains(QStringLiteral("Estimated level")), qPrintable(text));
}

// A connection lost in the middle of an assessment: the interview pauses,
// the session resumes on the next connection, and the rest of the
// assessment follows there.
void TestStandInsInterview::reconnectFinishesTheAssessment()
{
    Stack stack(slowChunks());
    QVERIFY(stack.startWithQuestionOnScreen());
    WebSocketService &ws = stack.rig.net.ws;
    QSignalSpy chunks(&ws, &WebSocketService::assessmentChunk);
    QSignalSpy done(&ws, &WebSocketService::assessmentComplete);
    QSignalSpy resumed(&ws, &WebSocketService::sessionResumed);
    stack.speechStop();
    QVERIFY(chunks.wait(10000));
    stack.rig.net.backend.dropConnection();
    QTRY_COMPARE(stack.rig.engine->status(), InterviewStatus::paused);
    QVERIFY(done.isEmpty());

    QVERIFY(resumed.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(stack.rig.engine->status(), InterviewStatus::streaming, 10000);
    QVERIFY(done.wait(20000));
    QCOMPARE(sectionKinds(stack.completion.assessmentText()), threeSections);
}

void TestStandInsInterview::identifierThatNamesNoInterview_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("not a UUID") << QStringLiteral("interview-42");
    QTest::newRow("version 1") << QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

// The answer says so, no question comes, and the start is given up after
// the end of the answer.
void TestStandInsInterview::identifierThatNamesNoInterview()
{
    QFETCH(QString, id);
    Stack stack;
    QVERIFY(stack.rig.net.connectAndConfirm());
    stack.rig.engine->setInterviewId(id);
    stack.rig.engine->startInterviewWithId();
    QTRY_VERIFY(!stack.completion.isLoading() && !stack.completion.response().isEmpty());
    QVERIFY2(stack.completion.response().startsWith(QStringLiteral("I couldn't find an interview")),
             qPrintable(stack.completion.response()));
    QVERIFY(stack.completion.response().contains(id));
    QCOMPARE(stack.rig.engine->status(), InterviewStatus::waitingForQuestions);
    QTRY_COMPARE(stack.rig.scheduled.size(), 1);
    stack.rig.runScheduled();
    QCOMPARE(stack.rig.engine->status(), InterviewStatus::idle);
    QVERIFY(stack.rig.engine->questions().isEmpty());
    QVERIFY(stack.rig.engine->interviewPlan().isEmpty());
}

// Finishing in the middle of an assessment: the server acknowledges, closes
// the assessment it had begun, and sends nothing of it any more.
void TestStandInsInterview::endInterview()
{
    Stack stack(slowChunks());
    BackendTest::LogCapture log;
    QVERIFY(stack.startWithQuestionOnScreen());
    WebSocketService &ws = stack.rig.net.ws;
    QSignalSpy chunks(&ws, &WebSocketService::assessmentChunk);
    QSignalSpy done(&ws, &WebSocketService::assessmentComplete);
    QSignalSpy acks(&ws, &WebSocketService::endInterviewAck);
    stack.speechStop();
    QVERIFY(chunks.wait(10000));

    stack.rig.engine->stopInterview();
    QCOMPARE(stack.rig.engine->status(), InterviewStatus::idle);
    QVERIFY(acks.wait(10000));
    QTRY_VERIFY(log.contains(QStringLiteral("[Interview] End interview ack received")));
    QTRY_COMPARE(done.size(), 1);
    const qsizetype chunksAtTheEnd = chunks.size();
    QVERIFY(chunksAtTheEnd < 10);
    QVERIFY(!stack.completion.isAssessmentStreaming());

    // The server answers in order: had it kept the rest of the assessment,
    // that would come before the answer to a question asked now.
    QSignalSpy answers(&ws, &WebSocketService::chatComplete);
    (void)sendChat(&ws, QStringLiteral("What should I ask next?"));
    QVERIFY(answers.wait(10000));
    QCOMPARE(chunks.size(), chunksAtTheEnd);
    QCOMPARE(stack.rig.engine->status(), InterviewStatus::idle);
}

QTEST_GUILESS_MAIN(TestStandInsInterview)
#include "tst_standinsinterview.moc"
