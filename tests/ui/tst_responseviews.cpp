#include "App/AppDelegate.h"
#include "Services/ClerkAuthService.h"
#include "Services/WebSocketService.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Windows/FloatingPanel.h"
#include "fakes/TaskRunner.h"
#include "fakes/TestAppPlatform.h"
#include "standins/FakeBackend.h"
#include "standins/FakeClerkServer.h"
#include "standins/ScriptedBackend.h"
#include "ui/viewtestsupport.h"

#include <QDateTime>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace std::chrono_literals;
using ViewTest::click;
using ViewTest::inSight;
using ViewTest::shown;

namespace {

// Ends in an even digit: the stand-in sends questions; odd: a plan.
const QString questionsInterview = QStringLiteral("3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e60");
const QString planInterview = QStringLiteral("3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e61");

QString localURL(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

QString textOf(QQuickWindow *window, const QString &name)
{
    QQuickItem *found = ViewTest::item(window, name);
    return found ? found->property("text").toString() : QString();
}

int countShown(QQuickItem *root, const QString &name)
{
    int count = (root->objectName() == name && root->isVisible()) ? 1 : 0;
    for (QQuickItem *child : root->childItems()) {
        count += countShown(child, name);
    }
    return count;
}

// The program against the scripted stand-ins, signed in, its overlay seen.
struct Session
{
    explicit Session(bool dark = false, std::chrono::milliseconds firstAssessment = 100ms,
                     bool refuseFirstUpgrade = false)
        : identity(QString::fromLatin1("pk_test_" + QByteArrayLiteral("clerk.kestro.example$").toBase64()),
                   true)
    {
        identity.setEveryAddressHasAccount(true);
        identity.setFixedCode(QStringLiteral("424242"));
        StandInTiming timing;
        timing.stageDelay = 5ms;
        timing.chunkIntervalMin = 1ms;
        timing.chunkIntervalMax = 3ms;
        timing.firstAssessment = firstAssessment;
        timing.assessmentIntervalMin = 1h;
        timing.assessmentIntervalMax = 1h;
        timing.activeQuestionRequest = 5ms;
        script = std::make_unique<ScriptedBackend>(backend, timing);
        script->setSeed(7);
        if (!identity.listen() || !backend.listen()) {
            return;
        }
        platform.userDefaults().set(AppActions::hasSeenOnboardingVideoKey, true);
        app = std::make_unique<AppDelegate>(
            platform, StandInAddresses{QUrl(localURL(backend.port())), QUrl(localURL(identity.port()))});
        app->applicationDidFinishLaunching();
        app->settingsViewModel()->setTheme(dark ? AppTheme::dark : AppTheme::light);
        ClerkAuthService &auth = *app->clerkAuthService();
        WebSocketService &ws = *app->webSocketService();
        QSignalSpy confirmed(&ws, &WebSocketService::sessionFresh);
        if (refuseFirstUpgrade) {
            backend.refuseNextToken();
        }
        ok = runTask(auth.startSignIn(QStringLiteral("interviewer@kestro.example"))).ok() &&
             runTask(auth.verifyCode(QStringLiteral("424242"))).ok() &&
             (refuseFirstUpgrade ? QTest::qWaitFor([&ws] { return ws.authError().has_value(); }, 10000)
                                 : confirmed.wait(10000));
        panel = app->floatingPanel();
    }

    bool start(const QString &id)
    {
        app->interviewViewModel()->setInterviewId(id);
        app->interviewViewModel()->startInterviewWithId();
        return QTest::qWaitFor(
            [&] { return app->interviewViewModel()->status() == InterviewStatus::streaming; }, 10000);
    }

    FakeClerkServer identity;
    FakeBackend backend;
    std::unique_ptr<ScriptedBackend> script;
    TestAppPlatform platform;
    std::unique_ptr<AppDelegate> app;
    FloatingPanel *panel = nullptr;
    bool ok = false;
};

} // namespace

// The response area against the stand-in backend: the interview's questions
// and plan as cards with their navigation, and a streamed assessment as its
// section cards.
class TestResponseViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Kestro/"))); }
    void planCardAndTranscript();
    void questionCardAndAssessment();
    void bannersAndSend();
    void autoScrollFollowsUntilTheUserScrollsUp();
    void cardsShowAsTheInterviewStarts();
};

void TestResponseViews::cardsShowAsTheInterviewStarts()
{
    // Nothing but the interview itself happens: no click, no mode switch, no
    // assessment from the backend. What shows must stay in sight once the
    // view has settled (a scroll takes 120 ms).
    const auto settled = [](QQuickWindow *window, const QStringList &names) {
        for (const QString &name : names) {
            if (!QTest::qWaitFor([&] { return inSight(window, name); }, 5000)) {
                qWarning() << name << "never came into sight";
                return false;
            }
        }
        // A time for a scroll that must not take them out of sight.
        QTest::qWait(500);
        for (const QString &name : names) {
            if (!inSight(window, name)) {
                qWarning() << name << "went out of sight";
                return false;
            }
        }
        return true;
    };
    {
        // Transcript mode with questions: the placeholder, and below it the
        // empty state once the interview is live.
        Session s(false, 1h);
        QVERIFY(s.ok);
        QVERIFY(s.start(questionsInterview));
        QVERIFY(settled(s.panel, {"transcriptPlaceholder", "emptyState"}));
        QCOMPARE(textOf(s.panel, "emptyTitle"), QStringLiteral("Assessment will appear here"));
        ViewTest::screenshot(s.panel, "response-first-transcript", false);
    }
    {
        // A plan: the first topic's questions.
        Session s(false, 1h);
        QVERIFY(s.ok);
        QVERIFY(s.start(planInterview));
        QVERIFY(settled(s.panel, {"interviewPlanCard", "planQuestionsCard"}));
        ViewTest::screenshot(s.panel, "response-first-plan", false);
    }
    {
        // The backend refused the first upgrade: the start cannot be sent, so
        // its error shows above the working state, which waits for the
        // connection. The refusal asks for a new sign-in: no further upgrade
        // is attempted on its own.
        Session s(false, 1h, true);
        QVERIFY(s.ok);
        WebSocketService &ws = *s.app->webSocketService();
        QCOMPARE(ws.authError(),
                 std::optional(QStringLiteral("Authentication failed — please sign in again.")));
        InterviewViewModel &interview = *s.app->interviewViewModel();
        interview.setInterviewId(questionsInterview);
        interview.startInterviewWithId();
        QVERIFY(settled(s.panel, {"errorCard", "workingState"}));
        QCOMPARE(ViewTest::item(s.panel, "errorCard")->property("text").toString(),
                 QStringLiteral("The Internet connection appears to be offline."));
        QCOMPARE(ViewTest::item(s.panel, "workingState")->property("text").toString(),
                 QStringLiteral("Connecting..."));
        QCOMPARE(interview.status(), InterviewStatus::waitingForQuestions);
        ViewTest::screenshot(s.panel, "response-first-refused", false);
        // A time for an upgrade that must not come (a reconnection would
        // try after 1 s, and again 2 s later).
        QTest::qWait(3000);
        QCOMPARE(s.backend.upgrades().size(), 1);
        QVERIFY(!ws.isReconnecting());
        QVERIFY(!ws.isConnected());
    }
}

void TestResponseViews::planCardAndTranscript()
{
    for (const bool dark : {false, true}) {
        Session s(dark);
        QVERIFY(s.ok);
        QVERIFY(s.start(planInterview));
        InterviewViewModel &interview = *s.app->interviewViewModel();
        QVERIFY(!interview.interviewPlan().isEmpty());
        QTRY_VERIFY(shown(s.panel, "interviewPlanCard"));
        QVERIFY(shown(s.panel, "planQuestionsCard"));
        const int topics = int(interview.interviewPlan().size());
        QCOMPARE(textOf(s.panel, "planCounter"), QStringLiteral("Topic 1 of %1").arg(topics));
        QVERIFY(!ViewTest::item(s.panel, "previousTopicButton")->isEnabled());
        const QString firstTopic = textOf(s.panel, "planTopic");
        QVERIFY(click(s.panel, "nextTopicButton"));
        QCOMPARE(interview.activePlanTopicIndex(), 1);
        QCOMPARE(textOf(s.panel, "planCounter"), QStringLiteral("Topic 2 of %1").arg(topics));
        QVERIFY(textOf(s.panel, "planTopic") != firstTopic);
        ViewTest::screenshot(s.panel, dark ? "response-plan-dark" : "response-plan-light", dark);
        // The plan's topics change nothing on the backend: a time for a
        // message that must not come.
        QTest::qWait(100);
        QVERIFY(!s.backend.rawTextMessages().join('\n').contains("active_question"));
    }
}

void TestResponseViews::questionCardAndAssessment()
{
    for (const bool dark : {false, true}) {
        Session s(dark);
        QVERIFY(s.ok);
        QVERIFY(s.start(questionsInterview));
        InterviewViewModel &interview = *s.app->interviewViewModel();
        // Transcript mode without a plan: the placeholder.
        QTRY_VERIFY(shown(s.panel, "transcriptPlaceholder"));
        QVERIFY(click(s.panel, "assessmentSegment"));
        QTRY_VERIFY(shown(s.panel, "interviewQuestionsCard"));
        const int count = int(interview.questions().size());
        QCOMPARE(textOf(s.panel, "questionCounter"), QStringLiteral("Question 1 of %1").arg(count));
        QVERIFY(click(s.panel, "nextQuestionButton"));
        QCOMPARE(textOf(s.panel, "questionCounter"), QStringLiteral("Question 2 of %1").arg(count));
        QTRY_VERIFY(s.backend.rawTextMessages().join('\n').contains("active_question"));

        // The stand-in's assessment arrives in small pieces and becomes its
        // section cards.
        CompletionViewModel &completion = *s.app->completionViewModel();
        QTRY_VERIFY_WITH_TIMEOUT(completion.assessmentText().contains(QStringLiteral("Recommendation")),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!completion.isAssessmentStreaming(), 15000);
        QTRY_COMPARE(countShown(s.panel->contentItem(), QStringLiteral("assessmentCardTitle")), 3);
        ViewTest::screenshot(s.panel, dark ? "response-assessment-dark" : "response-assessment-light", dark);
        // The candidate speaks again: the cards dim.
        Q_EMIT s.app->webSocketService()->candidateSpeaking();
        QTRY_VERIFY(completion.assessmentIsStale());
        ViewTest::screenshot(s.panel, dark ? "response-stale-dark" : "response-stale-light", dark);
    }
}

void TestResponseViews::bannersAndSend()
{
    Session s;
    QVERIFY(s.ok);
    // The microphone alone: the system audio does not open.
    s.platform.systemAudio->failure =
        AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("refused"));
    QVERIFY(s.start(questionsInterview));
    QTRY_VERIFY(shown(s.panel, "microphoneFallbackBanner"));
    QVERIFY(click(s.panel, "fallbackSettingsButton"));
    QCOMPARE(s.platform.settingsPages.opened, QStringList{QStringLiteral("Privacy_ScreenCapture")});
    QVERIFY(click(s.panel, "fallbackRetryButton"));
    QTRY_VERIFY(s.app->interviewViewModel()->status() == InterviewStatus::streaming);

    // Manual mode in Assessment: the Send button; a click sends the trigger.
    QVERIFY(click(s.panel, "assessmentSegment"));
    QVERIFY(click(s.panel, "manualModeButton"));
    QTRY_VERIFY(shown(s.panel, "manualSendButton"));
    ViewTest::screenshot(s.panel, "response-fallback-send-light", false);
    QVERIFY(click(s.panel, "manualSendButton"));
    QTRY_VERIFY(s.backend.rawTextMessages().join('\n').contains("candidate_speech_stop"));
}

void TestResponseViews::autoScrollFollowsUntilTheUserScrollsUp()
{
    // No assessment of the stand-in's own: the test streams its own.
    Session s(false, 1h);
    QVERIFY(s.ok);
    QVERIFY(s.start(questionsInterview));
    WebSocketService &ws = *s.app->webSocketService();
    QQuickItem *list = ViewTest::item(s.panel, QStringLiteral("responseContent"));
    QVERIFY(list);
    const auto atEnd = [list] { return list->property("atYEnd").toBool(); };
    const auto moving = [list] { return list->property("moving").toBool(); };
    const auto stream = [&ws](int paragraphs) {
        for (int i = 0; i < paragraphs; ++i) {
            Q_EMIT ws.assessmentChunk(
                QStringLiteral("A paragraph of the running assessment, long enough to wrap "
                               "onto a second line in the card. Number %1.\n\n")
                    .arg(i));
            QCoreApplication::processEvents();
        }
    };
    stream(30);
    QTRY_VERIFY(list->property("contentHeight").toReal() > list->height() * 2);
    QTRY_VERIFY(atEnd());

    // The user scrolls up: the stream no longer moves the view.
    QWheelEvent up(QPointF(300, 400), s.panel->mapToGlobal(QPointF(300, 400)), QPoint(), QPoint(0, 600),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    up.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
    QCoreApplication::sendEvent(s.panel, &up);
    QTRY_VERIFY(!atEnd());
    QTRY_VERIFY(!moving());
    const qreal where = list->property("contentY").toReal();
    stream(5);
    // A time for a scroll that must not come (one takes 120 ms).
    QTest::qWait(200);
    QCOMPARE(list->property("contentY").toReal(), where);

    // Back at the end, it follows again.
    for (int notch = 0; notch < 100 && !atEnd(); ++notch) {
        QWheelEvent down(QPointF(300, 400), s.panel->mapToGlobal(QPointF(300, 400)), QPoint(),
                         QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        down.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
        const qreal before = list->property("contentY").toReal();
        QCoreApplication::sendEvent(s.panel, &down);
        QTRY_VERIFY(atEnd() || list->property("contentY").toReal() != before);
        // Each notch from rest, as a hand turns the wheel on a loaded machine.
        QTRY_VERIFY(!moving());
    }
    QTRY_VERIFY(atEnd());
    QTRY_VERIFY(!moving());
    stream(5);
    QTRY_VERIFY(atEnd());
}

QTEST_MAIN(TestResponseViews)
#include "tst_responseviews.moc"
