#include "App/AppDelegate.h"
#include "Services/AudioCaptureService.h"
#include "Services/ScreenCaptureService.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "ViewModels/SystemAudioViewModel.h"
#include "Windows/DashboardWindowController.h"
#include "Windows/FloatingPanel.h"
#include "apptestsupport.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using AppTest::Rig;

// What the application delegate does with each matched shortcut: never
// inside the call, always in a later turn of the event loop.
class TestShortcutActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moves_data();
    void moves();
    void heldMoveRepeats();
    void toggleWindow();
    void toggleDashboard();
    void focusInput();
    void audioRecordingTwiceChangesNothing();
    void systemAudioStartsAndStops();
    void screenshotOpensTheSelection();
    void screenshotTakesTheChosenMode();
    void manualTriggerNeedsManualMode();
    void performByRawValue();
    void performRefusesWhatIsNoAction_data();
    void performRefusesWhatIsNoAction();
};

void TestShortcutActions::moves_data()
{
    QTest::addColumn<ShortcutAction>("action");
    QTest::addColumn<QPoint>("delta");
    QTest::newRow("up") << ShortcutAction::moveWindowUp << QPoint(0, -12);
    QTest::newRow("down") << ShortcutAction::moveWindowDown << QPoint(0, 12);
    QTest::newRow("left") << ShortcutAction::moveWindowLeft << QPoint(-12, 0);
    QTest::newRow("right") << ShortcutAction::moveWindowRight << QPoint(12, 0);
}

void TestShortcutActions::moves()
{
    QFETCH(ShortcutAction, action);
    QFETCH(QPoint, delta);
    Rig rig;
    AppDelegate &app = rig.launch();
    const QRect before = app.floatingPanel()->frame();
    app.shortcutTriggered(action);
    QCOMPARE(app.floatingPanel()->frame(), before);
    QCoreApplication::processEvents();
    QCOMPARE(app.floatingPanel()->frame(), before.translated(delta));
}

void TestShortcutActions::heldMoveRepeats()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    const QRect before = app.floatingPanel()->frame();
    // Ctrl+Up held: the press and two repeats, then the release.
    const KeyEvent press{KeyCode::up, KeyModifier::command, QString(), false, false};
    rig.platform->globalKeys.send(KeyEventType::keyDown, press);
    rig.platform->timers.tick();
    rig.platform->timers.tick();
    rig.platform->globalKeys.send(KeyEventType::keyUp, press);
    rig.platform->timers.tick();
    QCoreApplication::processEvents();
    QCOMPARE(app.floatingPanel()->frame(), before.translated(0, -36));
}

void TestShortcutActions::toggleWindow()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    QVERIFY(!app.floatingPanel()->isVisible());
    app.shortcutTriggered(ShortcutAction::toggleWindow);
    QCoreApplication::processEvents();
    QVERIFY(app.floatingPanel()->isVisible());
    QVERIFY(!app.overlayViewModel()->isHidden());
    app.shortcutTriggered(ShortcutAction::toggleWindow);
    QCoreApplication::processEvents();
    QVERIFY(!app.floatingPanel()->isVisible());
    QVERIFY(app.overlayViewModel()->isHidden());
}

void TestShortcutActions::toggleDashboard()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    DashboardWindow *window = app.dashboardController()->window();
    QVERIFY(window->isVisible());
    app.shortcutTriggered(ShortcutAction::toggleDashboard);
    QCoreApplication::processEvents();
    QVERIFY(!window->isVisible());
    app.shortcutTriggered(ShortcutAction::toggleDashboard);
    QCoreApplication::processEvents();
    QVERIFY(window->isVisible());
    // The same window, built once.
    QCOMPARE(app.dashboardController()->window(), window);
}

void TestShortcutActions::focusInput()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    QSignalSpy requests(app.overlayViewModel(), &OverlayViewModel::shouldFocusInputChanged);
    app.shortcutTriggered(ShortcutAction::focusInput);
    QCoreApplication::processEvents();
    QVERIFY(app.floatingPanel()->isVisible());
    QVERIFY(!app.overlayViewModel()->isHidden());
    // Raised, answered by the field, and lowered again for the next one.
    QCOMPARE(requests.count(), 2);
    QVERIFY(!app.overlayViewModel()->shouldFocusInput());
    auto *field =
        app.floatingPanel()->contentItem()->findChild<QQuickItem *>(QStringLiteral("interviewIdInput"));
    QVERIFY(field);
    QVERIFY(field->hasActiveFocus());
}

void TestShortcutActions::audioRecordingTwiceChangesNothing()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    app.shortcutTriggered(ShortcutAction::audioRecording);
    QCoreApplication::processEvents();
    QVERIFY(app.completionViewModel()->isRecordingAudio());
    app.shortcutTriggered(ShortcutAction::audioRecording);
    QCoreApplication::processEvents();
    QVERIFY(!app.completionViewModel()->isRecordingAudio());
}

void TestShortcutActions::systemAudioStartsAndStops()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    app.shortcutTriggered(ShortcutAction::systemAudio);
    QTRY_VERIFY(app.systemAudioViewModel()->isCapturing());
    QVERIFY(rig.platform->systemAudio->isRunning());

    app.shortcutTriggered(ShortcutAction::systemAudio);
    QTRY_VERIFY(!app.audioCaptureService()->isCapturing());
    QVERIFY(!rig.platform->systemAudio->isRunning());
    QVERIFY(!app.audioCaptureService()->isMicCapturing());
}

void TestShortcutActions::screenshotOpensTheSelection()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    // The region selection is the default screenshot mode.
    app.shortcutTriggered(ShortcutAction::screenshot);
    QTRY_VERIFY(!app.screenCaptureService()->overlayWindows().empty());
}

void TestShortcutActions::screenshotTakesTheChosenMode()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    ScreenCaptureService &capture = *app.screenCaptureService();
    QSignalSpy screenshots(&capture, &ScreenCaptureService::screenshotCaptured);
    // "auto": the whole display, no selection.
    ScreenshotConfig config = app.settingsViewModel()->screenshotConfig();
    config.mode = ScreenshotMode::auto_;
    app.settingsViewModel()->setScreenshotConfig(config);
    app.shortcutTriggered(ShortcutAction::screenshot);
    QVERIFY(screenshots.wait());
    QVERIFY(capture.overlayWindows().empty());
    // Changed back, the next press reads it.
    config.mode = ScreenshotMode::manual;
    app.settingsViewModel()->setScreenshotConfig(config);
    app.shortcutTriggered(ShortcutAction::screenshot);
    QTRY_VERIFY(!capture.overlayWindows().empty());
    QCOMPARE(screenshots.count(), 1);
}

void TestShortcutActions::manualTriggerNeedsManualMode()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    QTest::ignoreMessage(QtInfoMsg,
                         "[Interview] manual: sendManualStop ignored (manual mode inactive — toggle "
                         "off or not in Assessment mode)");
    app.shortcutTriggered(ShortcutAction::manualSendStop);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// What the desktop or a later start asks for by the stored raw value is a
// press of that shortcut, also of one that is switched off.
void TestShortcutActions::performByRawValue()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    app.shortcutService()->updateBinding(ShortcutAction::toggleWindow, std::nullopt, false);
    QVERIFY(!app.floatingPanel()->isVisible());
    QVERIFY(app.shortcutActions()->perform(QStringLiteral("toggle_window")));
    QVERIFY(!app.floatingPanel()->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(app.floatingPanel()->isVisible());

    const QRect before = app.floatingPanel()->frame();
    QVERIFY(app.shortcutActions()->perform(QStringLiteral("move_window_left")));
    QCoreApplication::processEvents();
    QCOMPARE(app.floatingPanel()->frame(), before.translated(-ShortcutActions::panelStep, 0));
}

void TestShortcutActions::performRefusesWhatIsNoAction_data()
{
    QTest::addColumn<QString>("rawValue");
    QTest::newRow("empty") << QString();
    QTest::newRow("another case") << QStringLiteral("Toggle_Window");
    QTest::newRow("a display name") << QStringLiteral("Toggle Window");
    QTest::newRow("trailing space") << QStringLiteral("toggle_window ");
    QTest::newRow("unknown") << QStringLiteral("quit");
}

void TestShortcutActions::performRefusesWhatIsNoAction()
{
    QFETCH(QString, rawValue);
    Rig rig;
    AppDelegate &app = rig.launch();
    const QRect before = app.floatingPanel()->frame();
    QVERIFY(!app.shortcutActions()->perform(rawValue));
    QCoreApplication::processEvents();
    QVERIFY(!app.floatingPanel()->isVisible());
    QCOMPARE(app.floatingPanel()->frame(), before);
    QVERIFY(app.dashboardController()->window()->isVisible());
}

QTEST_MAIN(TestShortcutActions)
#include "tst_shortcutactions.moc"
