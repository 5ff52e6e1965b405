#include "App/AppDelegate.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "Views/Overlay/OverlayBarPresenter.h"
#include "Views/Shared/AppActions.h"
#include "app/apptestsupport.h"

#include <QTest>

using AppTest::Rig;
using Area = OverlayBarPresenter::Area;

namespace {

// The composed program with a bar presenter of its own on its models. The
// presenter resizes an overlay model of its own, which the program's bar
// leaves alone.
struct Bar
{
    explicit Bar(bool seenOnboarding = true)
    {
        rig.platform->userDefaults().set(AppActions::hasSeenOnboardingVideoKey, seenOnboarding);
        rig.storeBackendAddress(rig.backend.baseURL());
        rig.launch();
        ownOverlay = std::make_unique<OverlayViewModel>(*rig.delegate->webSocketService(),
                                                        *rig.delegate->settingsViewModel());
        presenter.setCompletion(rig.delegate->completionViewModel());
        presenter.setInterview(rig.delegate->interviewViewModel());
        presenter.setOverlay(ownOverlay.get());
        presenter.setApp(rig.delegate->actions());
    }

    CompletionViewModel &completion() const { return *rig.delegate->completionViewModel(); }
    InterviewViewModel &interview() const { return *rig.delegate->interviewViewModel(); }
    OverlayViewModel &overlay() const { return *ownOverlay; }
    // One turn of the event loop: the reactions of what changed run.
    static void turn() { QCoreApplication::processEvents(); }

    Rig rig;
    std::unique_ptr<OverlayViewModel> ownOverlay;
    OverlayBarPresenter presenter;
};

} // namespace

// Which area shows below the bar, and when the panel grows and shrinks.
class TestOverlayBarPresenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void area_data();
    void area();
    void reactions_data();
    void reactions();
    void noReactionForTheValuesAtFirstDisplay();
    void endOfInterviewDoesNotFlap();
    void stopDialogFlows();
    void quitDuringAnInterviewEndsAtOnce();
    void quitWhileIdleQuitsAtOnce();
    void onboardingStrip();
};

void TestOverlayBarPresenter::area_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("seen");
    QTest::addColumn<Area>("area");
    QTest::addColumn<bool>("hasContent");

    QTest::newRow("nothing, offer seen") << "" << true << Area::none << false;
    QTest::newRow("nothing, offer new") << "" << false << Area::onboarding << false;
    QTest::newRow("popover open") << "popover" << true << Area::response << true;
    QTest::newRow("questions") << "questions" << true << Area::response << true;
    QTest::newRow("response") << "response" << true << Area::response << true;
    QTest::newRow("assessment") << "assessment" << true << Area::response << true;
    QTest::newRow("empty stage label counts") << "emptyStage" << true << Area::response << true;
    QTest::newRow("content over the offer") << "assessment" << false << Area::response << true;
    QTest::newRow("dismissed content shows the offer")
        << "assessment dismissed" << false << Area::onboarding << true;
    QTest::newRow("dismissed content, offer seen") << "assessment dismissed" << true << Area::none << true;
    QTest::newRow("quit confirmation over content") << "assessment quit" << false << Area::dialog << true;
    QTest::newRow("quit confirmation over the offer") << "quit" << false << Area::dialog << false;
    QTest::newRow("stop dialog") << "stop" << true << Area::dialog << false;
}

void TestOverlayBarPresenter::area()
{
    QFETCH(QString, state);
    QFETCH(bool, seen);
    QFETCH(Area, area);
    QFETCH(bool, hasContent);
    Bar bar(seen);
    bar.presenter.start();
    const QStringList parts = state.split(' ', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == "popover") {
            bar.completion().setIsResponsePopoverOpen(true);
        } else if (part == "questions") {
            Q_EMIT bar.rig.delegate->webSocketService()->interviewQuestions(Rig::questions({"Q1"}));
        } else if (part == "response") {
            bar.completion().setResponse("Ask about the cache.");
        } else if (part == "assessment") {
            bar.completion().setAssessmentText("Strong answer.");
        } else if (part == "emptyStage") {
            bar.completion().setProcessingStatusText(QString(""));
        } else if (part == "dismissed") {
            bar.presenter.toggleResponseArea();
        } else if (part == "quit") {
            bar.presenter.askToQuit();
        } else if (part == "stop") {
            bar.interview().setShowStopDialog(true);
        }
    }
    QCOMPARE(bar.presenter.area(), area);
    QCOMPARE(bar.presenter.hasContent(), hasContent);
}

void TestOverlayBarPresenter::reactions_data()
{
    // Steps, each one event-loop turn; after each the panel height.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("heights");

    QTest::newRow("content comes and goes") << QStringList{"assessment", "clear"} << QList<int>{700, 48};
    QTest::newRow("hiding by hand collapses, new text reopens")
        << QStringList{"assessment", "dismiss", "assessment2"} << QList<int>{700, 48, 700};
    QTest::newRow("showing by hand expands")
        << QStringList{"assessment", "dismiss", "dismiss"} << QList<int>{700, 48, 700};
    QTest::newRow("new questions reopen")
        << QStringList{"response", "dismiss", "questions"} << QList<int>{700, 48, 700};
    QTest::newRow("cleared questions reopen while a response is there")
        << QStringList{"questions", "response", "dismiss", "noQuestions"} << QList<int>{700, 700, 48, 700};
    QTest::newRow("an empty stage label counts") << QStringList{"emptyStage"} << QList<int>{700};
    QTest::newRow("a dialog expands, closing keeps the height")
        << QStringList{"quit", "cancelQuit"} << QList<int>{700, 700};
    QTest::newRow("content changes nothing while a dialog shows")
        << QStringList{"quit", "assessment", "clear"} << QList<int>{700, 700, 700};
    QTest::newRow("the stop dialog over the response area")
        << QStringList{"assessment", "stop", "cancelStop"} << QList<int>{700, 700, 700};
    QTest::newRow("content leaving after a dialog collapses")
        << QStringList{"quit", "cancelQuit", "assessment", "clear"} << QList<int>{700, 700, 700, 48};
}

void TestOverlayBarPresenter::reactions()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, heights);
    Bar bar;
    bar.presenter.start();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString &step = steps[i];
        if (step == "assessment") {
            bar.completion().setAssessmentText("Strong answer.");
        } else if (step == "assessment2") {
            bar.completion().setAssessmentText("Strong answer. Clear trade-offs.");
        } else if (step == "response") {
            bar.completion().setResponse("Ask about the cache.");
        } else if (step == "questions") {
            Q_EMIT bar.rig.delegate->webSocketService()->interviewQuestions(Rig::questions({"Q1"}));
        } else if (step == "noQuestions") {
            Q_EMIT bar.rig.delegate->webSocketService()->interviewQuestions(QJsonObject());
        } else if (step == "emptyStage") {
            bar.completion().setProcessingStatusText(QString(""));
        } else if (step == "clear") {
            bar.completion().resetAnswerState();
        } else if (step == "dismiss") {
            bar.presenter.toggleResponseArea();
        } else if (step == "quit") {
            bar.presenter.askToQuit();
        } else if (step == "cancelQuit") {
            bar.presenter.cancelQuit();
        } else if (step == "stop") {
            bar.interview().setShowStopDialog(true);
        } else if (step == "cancelStop") {
            bar.presenter.cancelStop();
        }
        Bar::turn();
        QVERIFY2(bar.overlay().panelHeight() == heights[i],
                 qPrintable(QStringLiteral("after %1: %2").arg(step).arg(bar.overlay().panelHeight())));
    }
}

void TestOverlayBarPresenter::noReactionForTheValuesAtFirstDisplay()
{
    Bar bar;
    bar.completion().setAssessmentText("Already there.");
    bar.presenter.start();
    Bar::turn();
    QCOMPARE(bar.overlay().panelHeight(), 48.0);
    QCOMPARE(bar.presenter.area(), Area::response);
}

void TestOverlayBarPresenter::endOfInterviewDoesNotFlap()
{
    Bar bar;
    bar.presenter.start();
    QVERIFY(bar.rig.startStreaming());
    bar.completion().setAssessmentText("Strong answer.");
    Bar::turn();
    QCOMPARE(bar.overlay().panelHeight(), 700.0);

    // Finishing clears the questions and the answer state in one turn: the
    // reactions see one change and collapse the panel once.
    QSignalSpy heights(&bar.overlay(), &OverlayViewModel::panelHeightChanged);
    bar.presenter.finishInterview();
    Bar::turn();
    Bar::turn();
    QCOMPARE(bar.overlay().panelHeight(), 48.0);
    QCOMPARE(heights.count(), 1);
    // The program's own panel collapsed through the end-of-interview hook.
    QCOMPARE(bar.rig.delegate->overlayViewModel()->panelHeight(), 48.0);
}

void TestOverlayBarPresenter::stopDialogFlows()
{
    Bar bar;
    QVERIFY(bar.rig.startStreaming());
    bar.presenter.start();

    // Pause: the interview pauses, the dialog closes, the panel stays tall.
    bar.interview().setShowStopDialog(true);
    Bar::turn();
    QCOMPARE(bar.presenter.area(), Area::dialog);
    QVERIFY(bar.presenter.stopDialogShown());
    QCOMPARE(bar.overlay().panelHeight(), 700.0);
    bar.presenter.pauseInterview();
    Bar::turn();
    QCOMPARE(bar.interview().status(), InterviewStatus::paused);
    QVERIFY(!bar.interview().showStopDialog());
    QCOMPARE(bar.overlay().panelHeight(), 700.0);

    // Finish: the interview ends and the panel collapses to the bar.
    bar.interview().resumeInterview();
    QTRY_COMPARE(bar.interview().status(), InterviewStatus::streaming);
    bar.interview().setShowStopDialog(true);
    Bar::turn();
    bar.presenter.finishInterview();
    Bar::turn();
    QCOMPARE(bar.interview().status(), InterviewStatus::idle);
    QVERIFY(!bar.interview().showStopDialog());
    QCOMPARE(bar.rig.delegate->overlayViewModel()->panelHeight(), 48.0);
    QTRY_VERIFY(bar.rig.backend.textTypes().contains("end_interview"));
}

void TestOverlayBarPresenter::quitDuringAnInterviewEndsAtOnce()
{
    Bar bar;
    QVERIFY(bar.rig.startStreaming());
    bar.presenter.start();
    bar.presenter.askToQuit();
    QVERIFY(bar.presenter.interviewActive());
    bar.presenter.confirmQuit();
    // The program ends at once; no interview operation runs on the way, so
    // the backend can resume the interview on the next start.
    QCOMPARE(bar.rig.platform->terminations, 1);
    QCOMPARE(bar.interview().status(), InterviewStatus::streaming);
    // A time for an end_interview that must not be sent.
    QTest::qWait(300);
    QVERIFY(!bar.rig.backend.textTypes().contains("end_interview"));
    QCOMPARE(bar.rig.platform->terminations, 1);
}

void TestOverlayBarPresenter::quitWhileIdleQuitsAtOnce()
{
    Bar bar;
    bar.presenter.start();
    bar.presenter.askToQuit();
    QVERIFY(!bar.presenter.interviewActive());
    bar.presenter.confirmQuit();
    QCOMPARE(bar.rig.platform->terminations, 1);
}

void TestOverlayBarPresenter::onboardingStrip()
{
    Bar bar(false);
    bar.presenter.start();
    QCOMPARE(bar.presenter.area(), Area::onboarding);

    // The cross only dismisses.
    bar.rig.delegate->actions()->dismissOnboarding();
    QCOMPARE(bar.presenter.area(), Area::none);
    QVERIFY(bar.rig.platform->pages.opened.isEmpty());
    QCOMPARE(bar.rig.platform->userDefaults().boolValue("hasSeenOnboardingVideo"), true);

    // The video opens its page once, and the offer is seen from then on.
    Bar fresh(false);
    fresh.rig.delegate->actions()->openOnboardingVideo();
    QCOMPARE(fresh.rig.platform->pages.opened,
             QList<QUrl>{QUrl("https://platform.kestro.example/onboarding")});
    QVERIFY(fresh.rig.delegate->actions()->hasSeenOnboardingVideo());
}

QTEST_MAIN(TestOverlayBarPresenter)
#include "tst_overlaybarpresenter.moc"
