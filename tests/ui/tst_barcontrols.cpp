#include "App/AppDelegate.h"
#include "Services/WebSocketService.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Overlay/AudioControlPresenter.h"
#include "Views/Overlay/CompletionInputPresenter.h"
#include "Views/Overlay/ModeChipsPresenter.h"
#include "Views/Overlay/WsStatusPresenter.h"
#include "Views/Shared/AppActions.h"
#include "app/apptestsupport.h"

#include <QTest>

using AppTest::Rig;

namespace {

const QString uuid = QStringLiteral("8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e");

// Jobs that run when the test says so, in the order they were scheduled.
struct ManualClock
{
    WsStatusPresenter::Scheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, QObject *, std::function<void()> job) {
            jobs.append({now + delay, std::move(job)});
        };
    }
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        for (qsizetype i = 0; i < jobs.size();) {
            if (jobs[i].first <= now) {
                auto job = std::move(jobs[i].second);
                jobs.removeAt(i);
                job();
            } else {
                ++i;
            }
        }
    }
    std::chrono::milliseconds now{0};
    QList<std::pair<std::chrono::milliseconds, std::function<void()>>> jobs;
};

// Signed in and connected to the stand-in backend, with an indicator whose
// delay runs on the hand-driven clock.
struct Connected
{
    Connected()
    {
        rig.storeBackendAddress(rig.backend.baseURL());
        rig.launch();
        ok = rig.signIn() && rig.waitConnected();
        indicator.setScheduler(clock.scheduler());
        indicator.setSettings(rig.delegate->settingsViewModel());
        indicator.setWebSocket(rig.delegate->webSocketService());
    }

    Rig rig;
    ManualClock clock;
    WsStatusPresenter indicator;
    bool ok = false;
};

} // namespace

// The bar's controls as tables: the identifier field, the control button,
// the mode chips and the connection indicator.
class TestBarControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identifier_data();
    void identifier();
    void pasteCleanUp_data();
    void pasteCleanUp();
    void statusLine();
    void returnStartsOnlyWhenIdle();
    void focusRequests();
    void controlButton_data();
    void controlButton();
    void recordButton();
    void modeSwitchesSendTheirCommands_data();
    void modeSwitchesSendTheirCommands();
    void manualToggle();
    void indicatorWaitsTwoSeconds();
    void backendThatStopsReading();
    void indicatorTexts();
    void indicatorOffWithTheBackendOff();
};

void TestBarControls::identifier_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("lower case") << uuid << true;
    QTest::newRow("upper case") << uuid.toUpper() << true;
    QTest::newRow("blanks around") << "  " + uuid + "\n" << true;
    QTest::newRow("version 1") << "8b1f3c2e-4d5a-1b6c-9d7e-0f1a2b3c4d5e" << false;
    QTest::newRow("variant c") << "8b1f3c2e-4d5a-4b6c-cd7e-0f1a2b3c4d5e" << false;
    QTest::newRow("short group") << "8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5" << false;
    QTest::newRow("a line break inside") << "8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e\nx" << false;
    QTest::newRow("empty") << "" << false;
}

void TestBarControls::identifier()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(CompletionInputPresenter::isInterviewId(text), valid);
}

void TestBarControls::pasteCleanUp_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("field"); // what the field holds afterwards
    QTest::newRow("bare") << uuid << uuid;
    QTest::newRow("blanks and a line break") << "  " + uuid + " \n" << uuid;
    QTest::newRow("a link holding it")
        << "https://platform.kestro.example/interviews/" + uuid + "?tab=plan" << uuid;
    QTest::newRow("two identifiers: the first")
        << "a " + uuid + " b 3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6f" << uuid;
    QTest::newRow("upper case kept") << " " + uuid.toUpper() << uuid.toUpper();
    QTest::newRow("wrong version left as typed") << "8b1f3c2e-4d5a-1b6c-9d7e-0f1a2b3c4d5e"
                                                 << "8b1f3c2e-4d5a-1b6c-9d7e-0f1a2b3c4d5e";
    QTest::newRow("wrong variant left as typed") << " 8b1f3c2e-4d5a-4b6c-7d7e-0f1a2b3c4d5e"
                                                 << " 8b1f3c2e-4d5a-4b6c-7d7e-0f1a2b3c4d5e";
    QTest::newRow("a character typed after it") << uuid + "x" << uuid;
    QTest::newRow("half typed") << "8b1f3c2e-4d5a"
                                << "8b1f3c2e-4d5a";
}

void TestBarControls::pasteCleanUp()
{
    QFETCH(QString, pasted);
    QFETCH(QString, field);
    Rig rig;
    rig.launch();
    CompletionInputPresenter presenter;
    presenter.setInterview(rig.delegate->interviewViewModel());
    presenter.start();
    QSignalSpy writes(rig.delegate->interviewViewModel(), &InterviewViewModel::interviewIdChanged);
    rig.delegate->interviewViewModel()->setInterviewId(pasted);
    QCOMPARE(rig.delegate->interviewViewModel()->interviewId(), field);
    // A clean-up writes once, and the second look writes nothing more.
    QCOMPARE(writes.count(), pasted == field ? 1 : 2);
    QCOMPARE(presenter.showError(),
             !CompletionInputPresenter::isInterviewId(field) && !field.trimmed().isEmpty());
    QCOMPARE(presenter.toolTip(), presenter.showError() ? QStringLiteral("Enter a valid interview ID")
                                                        : QStringLiteral("Paste the interview ID to start"));
}

void TestBarControls::statusLine()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    CompletionInputPresenter presenter;
    presenter.setInterview(rig.delegate->interviewViewModel());
    presenter.setCompletion(rig.delegate->completionViewModel());
    QVERIFY(presenter.showsField());
    QVERIFY(rig.startStreaming(uuid));
    QVERIFY(!presenter.showsField());
    CompletionViewModel &completion = *rig.delegate->completionViewModel();
    completion.setIsLoading(false);
    completion.setProcessingStatusText(std::nullopt);
    QCOMPARE(presenter.statusText(), QStringLiteral("Live"));
    QCOMPARE(presenter.statusDotColor(), QStringLiteral("green"));
    QVERIFY(!presenter.isProcessing());
    // A processing stage takes the label's place, beside the spinner.
    completion.setProcessingStatusText(QStringLiteral("Working..."));
    QCOMPARE(presenter.statusText(), QStringLiteral("Working..."));
    QVERIFY(presenter.isProcessing());
    completion.setProcessingStatusText(std::nullopt);
    completion.setIsLoading(true);
    QVERIFY(presenter.isProcessing());
    QCOMPARE(presenter.statusText(), QStringLiteral("Live"));
    completion.setIsLoading(false);
    // The sound server goes away: not live while nothing is captured, and
    // live again once it is back.
    rig.platform->systemAudio->failure =
        AudioPlatformError(QStringLiteral("PulseAudio"), 6, QStringLiteral("Connection refused"));
    rig.platform->microphone->failure = rig.platform->systemAudio->failure;
    rig.platform->systemAudio->endByItself();
    rig.platform->microphone->endByItself();
    QTRY_COMPARE(presenter.statusText(), QStringLiteral("No audio"));
    QCOMPARE(presenter.statusDotColor(), QStringLiteral("orange"));
    rig.platform->systemAudio->failure.reset();
    rig.platform->microphone->failure.reset();
    QTRY_COMPARE_WITH_TIMEOUT(presenter.statusText(), QStringLiteral("Live"), 10000);
    QCOMPARE(presenter.statusDotColor(), QStringLiteral("green"));
    rig.delegate->interviewViewModel()->pauseInterview();
    QCOMPARE(presenter.statusText(), QStringLiteral("Paused"));
    QCOMPARE(presenter.statusDotColor(), QStringLiteral("orange"));
}

void TestBarControls::returnStartsOnlyWhenIdle()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.signIn());
    QVERIFY(rig.waitConnected());
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();
    CompletionInputPresenter presenter;
    presenter.setInterview(&interview);
    interview.setInterviewId(QStringLiteral("not an id"));
    presenter.submit();
    QCOMPARE(interview.status(), InterviewStatus::idle);
    interview.setInterviewId(uuid);
    presenter.submit();
    QCOMPARE(interview.status(), InterviewStatus::waitingForQuestions);
    // The stand-in backend receives the start.
    QTRY_VERIFY(
        rig.backend.rawTextMessages().join('\n').contains("I want to start interview with id " + uuid));
}

void TestBarControls::focusRequests()
{
    Rig rig;
    rig.launch();
    OverlayViewModel overlay(*rig.delegate->webSocketService(), *rig.delegate->settingsViewModel());
    CompletionInputPresenter presenter;
    presenter.setInterview(rig.delegate->interviewViewModel());
    presenter.setOverlay(&overlay);
    presenter.start();
    QSignalSpy focus(&presenter, &CompletionInputPresenter::focusRequested);
    overlay.setShouldFocusInput(true);
    QCOMPARE(focus.count(), 1);
    QVERIFY(!overlay.shouldFocusInput());
    overlay.setShouldFocusInput(true);
    QCOMPARE(focus.count(), 2);
    QVERIFY(!overlay.shouldFocusInput());
}

void TestBarControls::controlButton_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("idle, empty") << "idle"
                                 << ""
                                 << "play.fill"
                                 << "Start" << false << false << "Enter a valid Interview ID first";
    QTest::newRow("idle, valid with blanks") << "idle"
                                             << " " + uuid + "\n"
                                             << "play.fill"
                                             << "Start" << true << false << "Start interview";
    QTest::newRow("idle, version 1") << "idle"
                                     << "8b1f3c2e-4d5a-1b6c-9d7e-0f1a2b3c4d5e"
                                     << "play.fill"
                                     << "Start" << false << false << "Enter a valid Interview ID first";
    QTest::newRow("setting up") << "waiting" << uuid << ""
                                << "Starting..." << false << true << "Connecting...";
    QTest::newRow("streaming") << "streaming" << uuid << "pause.fill"
                               << "Pause" << true << false << "Pause or finish interview";
    QTest::newRow("paused") << "paused" << uuid << "play.fill"
                            << "Resume" << true << false << "Resume interview";
    QTest::newRow("error with its message")
        << "error" << uuid << "arrow.clockwise"
        << "Retry" << true << false << "Microphone access required. Open System Settings to allow.";
}

void TestBarControls::controlButton()
{
    QFETCH(QString, state);
    QFETCH(QString, id);
    QFETCH(QString, symbol);
    QFETCH(QString, label);
    QFETCH(bool, enabled);
    QFETCH(bool, busy);
    QFETCH(QString, toolTip);

    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();
    AudioControlPresenter button;
    button.setInterview(&interview);
    button.setCompletion(rig.delegate->completionViewModel());
    button.setSettings(rig.delegate->settingsViewModel());
    if (state == "waiting" || state == "streaming" || state == "paused") {
        QVERIFY(rig.signIn());
        QVERIFY(rig.waitConnected());
        interview.setInterviewId(uuid);
        interview.startInterviewWithId();
        if (state != "waiting") {
            QVERIFY(rig.startStreaming(uuid));
        }
        if (state == "paused") {
            interview.pauseInterview();
        }
    } else if (state == "error") {
        rig.platform->fakePermissions.authorization = MicrophoneAuthorization::denied;
        interview.setInterviewId(uuid);
        interview.startInterviewWithId();
        QCOMPARE(interview.status(), InterviewStatus::error);
    }
    if (state == "idle") {
        interview.setInterviewId(id);
    }
    QCOMPARE(button.symbol(), symbol);
    QCOMPARE(button.label(), label);
    QCOMPARE(button.enabled(), enabled);
    QCOMPARE(button.busy(), busy);
    QCOMPARE(button.toolTip(), toolTip);

    // The click does the one thing of its status.
    const InterviewStatus before = interview.status();
    button.click();
    if (state == "streaming") {
        QVERIFY(interview.showStopDialog());
        QCOMPARE(interview.status(), InterviewStatus::streaming);
    } else if (state == "paused") {
        // Resumed: starting the audio again, or already past it.
        QVERIFY(interview.status() == InterviewStatus::startingAudio ||
                interview.status() == InterviewStatus::streaming);
    } else if (state == "waiting") {
        QCOMPARE(interview.status(), before);
    }
}

void TestBarControls::recordButton()
{
    Rig rig;
    rig.launch();
    SettingsViewModel &settings = *rig.delegate->settingsViewModel();
    AudioControlPresenter button;
    button.setInterview(rig.delegate->interviewViewModel());
    button.setCompletion(rig.delegate->completionViewModel());
    button.setSettings(&settings);
    QVERIFY(!button.recordForm());
    settings.setKestroApiEnabled(false);
    QVERIFY(button.recordForm());
    QCOMPARE(button.label(), QStringLiteral("Record"));
    QCOMPARE(button.symbol(), QStringLiteral("mic.fill"));
    QCOMPARE(button.tint(), QStringLiteral("accent"));
    QCOMPARE(button.toolTip(), QStringLiteral("Start Recording"));
    button.click();
    QVERIFY(rig.delegate->completionViewModel()->isRecordingAudio());
    QCOMPARE(button.label(), QStringLiteral("Stop"));
    QCOMPARE(button.symbol(), QStringLiteral("stop.fill"));
    QCOMPARE(button.tint(), QStringLiteral("red"));
    QCOMPARE(button.toolTip(), QStringLiteral("Stop Recording"));
    // The audio-recording shortcut flips the same flag.
    rig.delegate->shortcutTriggered(ShortcutAction::audioRecording);
    QCoreApplication::processEvents();
    QCOMPARE(button.label(), QStringLiteral("Record"));
}

void TestBarControls::modeSwitchesSendTheirCommands_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("transcript to english") << "transcript"
                                           << "english" << QStringList{"set_english_assessment true"};
    QTest::newRow("assessment to english")
        << "assessment"
        << "english" << QStringList{"set_follow_ups false", "set_english_assessment true"};
    QTest::newRow("english to transcript") << "english"
                                           << "transcript" << QStringList{"set_english_assessment false"};
    QTest::newRow("english to assessment")
        << "english"
        << "assessment" << QStringList{"set_english_assessment false", "set_follow_ups true"};
    QTest::newRow("transcript to assessment") << "transcript"
                                              << "assessment" << QStringList{"set_follow_ups true"};
    QTest::newRow("assessment to transcript") << "assessment"
                                              << "transcript" << QStringList{"set_follow_ups false"};
    QTest::newRow("the mode in force") << "english"
                                       << "english" << QStringList{};
}

void TestBarControls::modeSwitchesSendTheirCommands()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, sent);
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.startStreaming(uuid));
    ModeChipsPresenter chips;
    chips.setInterview(rig.delegate->interviewViewModel());
    const auto select = [&chips](const QString &mode) {
        if (mode == "transcript") {
            chips.selectTranscript();
        } else if (mode == "assessment") {
            chips.selectAssessment();
        } else {
            chips.selectEnglish();
        }
    };
    const auto modeCommands = [&rig] {
        QStringList commands;
        for (const QJsonObject &message : rig.backend.textMessages()) {
            const QString type = message.value("type").toString();
            if (type == "set_follow_ups" || type == "set_english_assessment") {
                commands << type + (message.value("enabled").toBool() ? " true" : " false");
            }
        }
        return commands;
    };
    // Leaving the starting mode (transcript) sends one command; it must have
    // arrived before the switch under test, however slow the machine.
    select(from);
    QTRY_COMPARE(modeCommands().size(), from == "transcript" ? 0 : 1);
    const qsizetype before = modeCommands().size();
    select(to);
    QTRY_COMPARE(modeCommands().mid(before), sent);
    // A time for a further command that must not come.
    QTest::qWait(50);
    QCOMPARE(modeCommands().mid(before), sent);
    QCOMPARE(chips.transcriptActive(), to == "transcript");
    QCOMPARE(chips.assessmentActive(), to == "assessment");
    QCOMPARE(chips.englishActive(), to == "english");
}

void TestBarControls::manualToggle()
{
    Rig rig;
    rig.launch();
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();
    ModeChipsPresenter chips;
    chips.setInterview(&interview);
    // Assessment needs questions.
    QVERIFY(chips.assessmentDisabled());
    chips.selectAssessment();
    QVERIFY(!interview.followUpsEnabled());
    Q_EMIT rig.delegate->webSocketService()->interviewQuestions(Rig::questions({"Q1"}));
    QVERIFY(!chips.assessmentDisabled());
    QVERIFY(!chips.property("manualVisible").toBool());
    chips.selectAssessment();
    QVERIFY(chips.property("manualVisible").toBool());
    QVERIFY(chips.manualToolTip().endsWith(QStringLiteral("Currently OFF. Click to enable.")));
    chips.toggleManual();
    QVERIFY(interview.manualMode());
    QVERIFY(chips.manualToolTip().endsWith(QStringLiteral("Currently ON. Click to disable.")));
    QVERIFY(
        chips.manualToolTip().startsWith(QStringLiteral("Manual mode: by default the assistant responds")));
    QVERIFY(chips.manualToolTip().contains(QStringLiteral("(or click Send) — handy")));
    // Other modes hide it but keep its state.
    chips.selectTranscript();
    QVERIFY(!chips.property("manualVisible").toBool());
    chips.toggleManual();
    QVERIFY(interview.manualMode());
}

void TestBarControls::indicatorWaitsTwoSeconds()
{
    Connected c;
    QVERIFY(c.ok);
    Rig &rig = c.rig;
    ManualClock &clock = c.clock;
    WsStatusPresenter &indicator = c.indicator;
    WebSocketService &ws = *rig.delegate->webSocketService();

    // A drop that heals within two seconds shows nothing.
    rig.backend.dropConnection();
    QTRY_VERIFY(!ws.isConnected());
    clock.advance(std::chrono::milliseconds(1500));
    QVERIFY(!indicator.showIcon());
    QTRY_VERIFY_WITH_TIMEOUT(ws.isConnected(), 15000);
    clock.advance(std::chrono::milliseconds(600));
    QVERIFY(!indicator.showIcon());

    // One that lasts shows the icon after two seconds, not before.
    rig.backend.setAcceptConnections(false);
    rig.backend.dropConnection();
    QTRY_VERIFY(!ws.isConnected());
    clock.advance(std::chrono::milliseconds(1999));
    QVERIFY(!indicator.showIcon());
    clock.advance(std::chrono::milliseconds(1));
    QVERIFY(indicator.showIcon());
    // And it goes at once when the link is back.
    rig.backend.setAcceptConnections(true);
    ws.manualReconnect();
    QTRY_VERIFY_WITH_TIMEOUT(ws.isConnected(), 15000);
    QVERIFY(!indicator.showIcon());
}

void TestBarControls::backendThatStopsReading()
{
    // The backend hangs mid-interview: it reads nothing more, so pings go
    // unanswered. The link counts as lost, the interview pauses, the icon
    // shows once that has lasted two seconds, and when the backend takes
    // connections again the session resumes and so does the interview.
    Rig rig;
    rig.platform->linkTiming.pingInterval = std::chrono::milliseconds(300);
    rig.platform->linkTiming.second = std::chrono::milliseconds(50);
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.startStreaming());
    ManualClock clock;
    WsStatusPresenter indicator;
    indicator.setScheduler(clock.scheduler());
    indicator.setSettings(rig.delegate->settingsViewModel());
    indicator.setWebSocket(rig.delegate->webSocketService());
    WebSocketService &ws = *rig.delegate->webSocketService();
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();

    rig.backend.setAcceptConnections(false);
    rig.backend.stopReading();
    QTRY_VERIFY_WITH_TIMEOUT(!ws.isConnected(), 10000);
    QCOMPARE(interview.status(), InterviewStatus::paused);
    QVERIFY(interview.pausedByDisconnect());
    QVERIFY(!indicator.showIcon());
    clock.advance(WsStatusPresenter::showDelay);
    QVERIFY(indicator.showIcon());
    QCOMPARE(indicator.actionTitle(), QStringLiteral("Reconnect now"));

    const int connections = rig.backend.connectionCount();
    rig.backend.setAcceptConnections(true);
    QTRY_VERIFY_WITH_TIMEOUT(ws.isConnected(), 15000);
    QVERIFY(!indicator.showIcon());
    QTRY_COMPARE_WITH_TIMEOUT(interview.status(), InterviewStatus::streaming, 15000);
    QVERIFY(!interview.pausedByDisconnect());
    QCOMPARE(rig.backend.connectionCount(), connections + 1);
}

void TestBarControls::indicatorTexts()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.signIn());
    QVERIFY(rig.waitConnected());
    WsStatusPresenter indicator;
    indicator.setSettings(rig.delegate->settingsViewModel());
    indicator.setWebSocket(rig.delegate->webSocketService());
    WebSocketService &ws = *rig.delegate->webSocketService();

    // A refused token: sign in again from the dashboard.
    rig.backend.refuseNextToken();
    ws.manualReconnect();
    QTRY_VERIFY_WITH_TIMEOUT(ws.authError().has_value(), 15000);
    QCOMPARE(indicator.statusText(), QStringLiteral("Sign-in required"));
    QCOMPARE(indicator.statusMessage(), *ws.authError());
    QCOMPARE(indicator.statusIcon(), QStringLiteral("exclamationmark.triangle.fill"));
    QCOMPARE(indicator.statusColor(), QStringLiteral("red"));
    QCOMPARE(indicator.actionTitle(), QStringLiteral("Open Dashboard"));
    indicator.setApp(rig.delegate->actions());
    QSignalSpy dashboard(rig.delegate->actions(), &AppActions::showDashboardRequested);
    indicator.performAction();
    QCOMPARE(dashboard.count(), 1);

    // Waiting to reconnect, with the seconds left.
    ws.manualReconnect();
    QTRY_VERIFY_WITH_TIMEOUT(ws.isConnected(), 15000);
    rig.backend.setAcceptConnections(false);
    rig.backend.dropConnection();
    QTRY_VERIFY(ws.isReconnecting());
    QTRY_VERIFY(ws.reconnectCountdown() >= 1);
    QCOMPARE(indicator.statusText(), QStringLiteral("Reconnecting"));
    QCOMPARE(indicator.statusIcon(), QStringLiteral("arrow.trianglehead.2.clockwise"));
    QCOMPARE(indicator.statusColor(), QStringLiteral("yellow"));
    QCOMPARE(indicator.statusMessage(),
             QStringLiteral("The assistant is trying to reconnect automatically in %1s.")
                 .arg(ws.reconnectCountdown()));
    QCOMPARE(indicator.actionTitle(), QStringLiteral("Reconnect now"));
}

void TestBarControls::indicatorOffWithTheBackendOff()
{
    Connected c;
    QVERIFY(c.ok);
    Rig &rig = c.rig;
    ManualClock &clock = c.clock;
    WsStatusPresenter &indicator = c.indicator;
    rig.backend.setAcceptConnections(false);
    rig.backend.dropConnection();
    QTRY_VERIFY(!rig.delegate->webSocketService()->isConnected());
    clock.advance(std::chrono::milliseconds(2000));
    QVERIFY(indicator.showIcon());
    // Switching the backend off hides the icon at once and keeps it away.
    rig.delegate->settingsViewModel()->setKestroApiEnabled(false);
    QVERIFY(!indicator.showIcon());
    QVERIFY(!indicator.hasIssue());
}

QTEST_MAIN(TestBarControls)
#include "tst_barcontrols.moc"
