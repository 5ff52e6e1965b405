// What assistive technology is told about the controls of both windows, read
// back through QAccessible as a screen reader's bridge reads it: a control is
// enabled when a press does something, and a toggle is checked while it is
// drawn on.
#include "App/AppDelegate.h"
#include "Models/ShortcutModels.h"
#include "Platform/AudioDeviceList.h"
#include "Services/WebSocketService.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Windows/DashboardWindowController.h"
#include "Windows/FloatingPanel.h"
#include "app/apptestsupport.h"
#include "ui/dashboardtestsupport.h"
#include "ui/viewtestsupport.h"

#include <QAccessible>
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>

using AppTest::Rig;

namespace {

const QString uuid = QStringLiteral("8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e");

QAccessibleInterface *accessible(QQuickWindow *window, const QString &name)
{
    QQuickItem *item = ViewTest::item(window, name);
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

// "enabled" or "disabled", for what can be checked "on" or "off", and for
// one of a set "selected" or "unselected", as one word list so that a
// failure shows all of it.
QString told(QQuickWindow *window, const QString &name)
{
    QAccessibleInterface *control = accessible(window, name);
    if (!control) {
        return QStringLiteral("<no control %1>").arg(name);
    }
    const QAccessible::State state = control->state();
    QStringList words{state.disabled ? QStringLiteral("disabled") : QStringLiteral("enabled")};
    if (state.checkable) {
        words << (state.checked ? QStringLiteral("on") : QStringLiteral("off"));
    }
    if (state.selectable) {
        words << (state.selected ? QStringLiteral("selected") : QStringLiteral("unselected"));
    }
    return words.join(' ');
}

} // namespace

class TestAccessibleStates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Assistive technology may be running when the program starts, or start
    // later: each test says when it comes.
    void init() { QAccessible::setActive(false); }
    void startButton();
    void questionAndPlanNavigation();
    void signInButtons_data() { whenActive(); }
    void signInButtons();
    void settingsToggles_data() { whenActive(); }
    void settingsToggles();
    void namesAndRoles_data() { whenActive(); }
    void namesAndRoles();
    void manualToggle_data() { whenActive(); }
    void manualToggle();

private:
    static void whenActive()
    {
        QTest::addColumn<bool>("fromTheStart");
        QTest::newRow("active from the start") << true;
        QTest::newRow("active later") << false;
    }
};

void TestAccessibleStates::startButton()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.signIn() && rig.waitConnected());
    QAccessible::setActive(true);
    FloatingPanel *panel = rig.delegate->floatingPanel();
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();
    QTRY_VERIFY(ViewTest::shown(panel, "kestroAudioButton"));
    QCOMPARE(told(panel, "kestroAudioButton"), QStringLiteral("disabled"));
    interview.setInterviewId(QStringLiteral("not-an-id"));
    QCOMPARE(told(panel, "kestroAudioButton"), QStringLiteral("disabled"));
    interview.setInterviewId(uuid);
    QCOMPARE(told(panel, "kestroAudioButton"), QStringLiteral("enabled"));
    QCOMPARE(accessible(panel, "kestroAudioButton")->text(QAccessible::Name), QStringLiteral("Start"));
    QCOMPARE(told(panel, "closeButton"), QStringLiteral("enabled"));
    QCOMPARE(told(panel, "dashboardButton"), QStringLiteral("enabled"));

    // Starting: "Starting..." does nothing when pressed; the running
    // interview's "Pause" does.
    interview.startInterviewWithId();
    QTRY_COMPARE(accessible(panel, "kestroAudioButton")->text(QAccessible::Name),
                 QStringLiteral("Starting..."));
    QCOMPARE(told(panel, "kestroAudioButton"), QStringLiteral("disabled"));
    Q_EMIT rig.delegate->webSocketService()->interviewQuestions(Rig::questions({QStringLiteral("Q1")}));
    QTRY_COMPARE(interview.status(), InterviewStatus::streaming);
    QTRY_COMPARE(told(panel, "kestroAudioButton"), QStringLiteral("enabled"));
}

void TestAccessibleStates::questionAndPlanNavigation()
{
    QAccessible::setActive(true);
    Rig rig;
    rig.platform->userDefaults().set(AppActions::hasSeenOnboardingVideoKey, true);
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.startStreaming(uuid));
    FloatingPanel *panel = rig.delegate->floatingPanel();
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();
    WebSocketService &ws = *rig.delegate->webSocketService();
    Q_EMIT ws.interviewQuestions(
        Rig::questions({QStringLiteral("Q1"), QStringLiteral("Q2"), QStringLiteral("Q3")}));
    QTRY_COMPARE(interview.questions().size(), 3);

    // Transcript is the chosen mode; Assessment can be chosen with questions
    // in.
    QTRY_COMPARE(told(panel, "transcriptSegment"), QStringLiteral("enabled selected"));
    QCOMPARE(told(panel, "assessmentSegment"), QStringLiteral("enabled unselected"));
    QVERIFY(ViewTest::click(panel, "assessmentSegment"));
    QTRY_COMPARE(told(panel, "assessmentSegment"), QStringLiteral("enabled selected"));
    QCOMPARE(told(panel, "transcriptSegment"), QStringLiteral("enabled unselected"));

    // Previous and Next do something except at the ends.
    QTRY_VERIFY(ViewTest::shown(panel, "interviewQuestionsCard"));
    QCOMPARE(told(panel, "previousQuestionButton"), QStringLiteral("disabled"));
    QCOMPARE(told(panel, "nextQuestionButton"), QStringLiteral("enabled"));
    QVERIFY(ViewTest::click(panel, "nextQuestionButton"));
    QCOMPARE(interview.activeQuestionIndex(), 1);
    QCOMPARE(told(panel, "previousQuestionButton"), QStringLiteral("enabled"));
    QCOMPARE(told(panel, "nextQuestionButton"), QStringLiteral("enabled"));
    QVERIFY(ViewTest::click(panel, "nextQuestionButton"));
    QCOMPARE(interview.activeQuestionIndex(), 2);
    QCOMPARE(told(panel, "previousQuestionButton"), QStringLiteral("enabled"));
    QCOMPARE(told(panel, "nextQuestionButton"), QStringLiteral("disabled"));
    // Pressed through assistive technology, a disabled one does nothing.
    accessible(panel, "nextQuestionButton")
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(interview.activeQuestionIndex(), 2);
    accessible(panel, "previousQuestionButton")
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(interview.activeQuestionIndex(), 1);

    // The plan's topics in Transcript mode.
    QVERIFY(ViewTest::click(panel, "transcriptSegment"));
    const auto topic = [](const char *name) {
        return QJsonArray{QJsonObject{{QStringLiteral("question"), QString::fromLatin1(name)}}};
    };
    Q_EMIT ws.interviewPlan(QJsonObject{{QStringLiteral("Design"), topic("Shard?")},
                                        {QStringLiteral("Teamwork"), topic("Conflict?")}});
    QTRY_VERIFY(ViewTest::shown(panel, "interviewPlanCard"));
    QCOMPARE(told(panel, "previousTopicButton"), QStringLiteral("disabled"));
    QCOMPARE(told(panel, "nextTopicButton"), QStringLiteral("enabled"));
    QVERIFY(ViewTest::click(panel, "nextTopicButton"));
    QCOMPARE(interview.activePlanTopicIndex(), 1);
    QCOMPARE(told(panel, "previousTopicButton"), QStringLiteral("enabled"));
    QCOMPARE(told(panel, "nextTopicButton"), QStringLiteral("disabled"));

    // Questions gone: Assessment is drawn dimmed and a press does nothing.
    Q_EMIT ws.interviewQuestions(QJsonObject{});
    QTRY_COMPARE(told(panel, "assessmentSegment"), QStringLiteral("disabled unselected"));
}

void TestAccessibleStates::signInButtons()
{
    QFETCH(bool, fromTheStart);
    QAccessible::setActive(fromTheStart);
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QAccessible::setActive(true);
    QQuickWindow *window = DashboardTest::window(app);
    QTRY_VERIFY(DashboardTest::shown(app, QStringLiteral("emailField")));
    QCOMPARE(told(window, "emailContinueButton"), QStringLiteral("disabled"));
    QVERIFY(DashboardTest::typeInto(app, QStringLiteral("emailField"), AppTest::email, false));
    QCOMPARE(told(window, "emailContinueButton"), QStringLiteral("enabled"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(DashboardTest::shown(app, QStringLiteral("codeField")), 10000);
    QCOMPARE(told(window, "codeContinueButton"), QStringLiteral("disabled"));
    QVERIFY(DashboardTest::typeInto(app, QStringLiteral("codeField"), QStringLiteral("123"), false));
    QCOMPARE(told(window, "codeContinueButton"), QStringLiteral("disabled"));
    QVERIFY(DashboardTest::typeInto(app, QStringLiteral("codeField"), QStringLiteral("456"), false));
    QCOMPARE(told(window, "codeContinueButton"), QStringLiteral("enabled"));
    QCOMPARE(told(window, "differentEmailButton"), QStringLiteral("enabled"));
}

void TestAccessibleStates::settingsToggles()
{
    QFETCH(bool, fromTheStart);
    QAccessible::setActive(fromTheStart);
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(rig.signIn());
    QTRY_VERIFY(DashboardTest::shown(app, QStringLiteral("dashboardView")));
    QVERIFY(DashboardTest::openPage(app, QStringLiteral("Settings"), QStringLiteral("settingsPage")));
    QAccessible::setActive(true);
    QQuickWindow *window = DashboardTest::window(app);
    // At their defaults: the Dock icon and content protection on, the other
    // two off.
    QCOMPARE(told(window, "toggleShowDockIcon"), QStringLiteral("enabled on"));
    QCOMPARE(told(window, "toggleAlwaysOnTop"), QStringLiteral("enabled off"));
    QCOMPARE(told(window, "toggleContentProtection"), QStringLiteral("enabled on"));
    QCOMPARE(told(window, "toggleLaunchAtLogin"), QStringLiteral("enabled off"));
    for (const char *name : {"toggleShowDockIcon", "toggleContentProtection"}) {
        QCOMPARE(accessible(window, name)->role(), QAccessible::CheckBox);
    }
    QCOMPARE(accessible(window, "toggleShowDockIcon")->text(QAccessible::Name),
             QStringLiteral("Show Dock Icon"));

    // Flipped by a click and by the settings themselves, the states follow.
    QVERIFY(DashboardTest::click(app, QStringLiteral("toggleContentProtection")));
    QTRY_COMPARE(told(window, "toggleContentProtection"), QStringLiteral("enabled off"));
    app.settingsViewModel()->toggleAlwaysOnTop();
    QTRY_COMPARE(told(window, "toggleAlwaysOnTop"), QStringLiteral("enabled on"));

    // The shortcut switches: each on as drawn, off once switched off.
    QVERIFY(DashboardTest::openPage(app, QStringLiteral("Shortcuts"), QStringLiteral("shortcutsPage")));
    QCOMPARE(told(window, "shortcutSwitch_screenshot"), QStringLiteral("enabled on"));
    QCOMPARE(accessible(window, "shortcutSwitch_screenshot")->role(), QAccessible::CheckBox);
    QVERIFY(DashboardTest::click(app, QStringLiteral("shortcutSwitch_screenshot")));
    QTRY_COMPARE(told(window, "shortcutSwitch_screenshot"), QStringLiteral("enabled off"));
}

// Every switch is named by its shortcut, the pickers' segments and the
// sidebar's pages are tabs of a tab list, one of them selected, and the
// entries of a device menu are named by their devices.
void TestAccessibleStates::namesAndRoles()
{
    QFETCH(bool, fromTheStart);
    QAccessible::setActive(fromTheStart);
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.platform->audioDevices = {
        AudioDeviceEntry{QStringLiteral("alsa_input.usb"), QStringLiteral("USB Microphone"), 1, 0},
        AudioDeviceEntry{QStringLiteral("alsa_output.pci"), QStringLiteral("Speakers"), 0, 2},
    };
    AppDelegate &app = rig.launch();
    QVERIFY(rig.signIn());
    QTRY_VERIFY(DashboardTest::shown(app, QStringLiteral("dashboardView")));
    QVERIFY(DashboardTest::openPage(app, QStringLiteral("Shortcuts"), QStringLiteral("shortcutsPage")));
    QAccessible::setActive(true);
    QQuickWindow *window = DashboardTest::window(app);
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        const QString name = QStringLiteral("shortcutSwitch_") + rawValue(action);
        QAccessibleInterface *toggle = accessible(window, name);
        QVERIFY2(toggle, qPrintable(name));
        QCOMPARE(toggle->text(QAccessible::Name), displayName(action));
        QCOMPARE(toggle->role(), QAccessible::CheckBox);
        QCOMPARE(told(window, name), QStringLiteral("enabled on"));
    }

    const auto tab = [&](const char *name, const char *words) {
        QAccessibleInterface *control = accessible(window, QString::fromLatin1(name));
        QVERIFY2(control, name);
        QCOMPARE(control->role(), QAccessible::PageTab);
        QCOMPARE(control->parent()->role(), QAccessible::PageTabList);
        QCOMPARE(told(window, QString::fromLatin1(name)), QString::fromLatin1(words));
    };
    tab("sidebarRowShortcuts", "enabled selected");
    tab("sidebarRowAudio", "enabled unselected");
    tab("segmentDefault", "enabled selected");
    tab("segmentAuto", "enabled unselected");
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(accessible(window, QStringLiteral("sidebarRowAudio"))->text(QAccessible::Name),
             QStringLiteral("Audio"));

    QVERIFY(DashboardTest::openPage(app, QStringLiteral("Audio"), QStringLiteral("audioPage")));
    QCOMPARE(accessible(window, QStringLiteral("inputPickerBox"))->text(QAccessible::Name),
             QStringLiteral("Input"));
    QCOMPARE(accessible(window, QStringLiteral("inputPickerBox"))->text(QAccessible::Description),
             QStringLiteral("Default"));
    QVERIFY(DashboardTest::click(app, QStringLiteral("inputPickerBox")));
    QTRY_VERIFY(DashboardTest::shown(app, QStringLiteral("entry1")));
    QCOMPARE(accessible(window, QStringLiteral("entry0"))->text(QAccessible::Name),
             QStringLiteral("Default"));
    QCOMPARE(accessible(window, QStringLiteral("entry1"))->text(QAccessible::Name),
             QStringLiteral("USB Microphone"));
    QCOMPARE(accessible(window, QStringLiteral("entry1"))->role(), QAccessible::ListItem);
    QCOMPARE(told(window, QStringLiteral("entry0")), QStringLiteral("enabled selected"));
    QCOMPARE(told(window, QStringLiteral("entry1")), QStringLiteral("enabled unselected"));
}

// The "MANUAL" toggle of Assessment mode is a toggle that says whether it is
// on, also when assistive technology was on before it was made.
void TestAccessibleStates::manualToggle()
{
    QFETCH(bool, fromTheStart);
    QAccessible::setActive(fromTheStart);
    Rig rig;
    rig.platform->userDefaults().set(AppActions::hasSeenOnboardingVideoKey, true);
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.startStreaming(uuid));
    QAccessible::setActive(true);
    FloatingPanel *panel = rig.delegate->floatingPanel();
    Q_EMIT rig.delegate->webSocketService()->interviewQuestions(Rig::questions({QStringLiteral("Q1")}));
    QTRY_COMPARE(told(panel, "assessmentSegment"), QStringLiteral("enabled unselected"));
    QVERIFY(ViewTest::click(panel, "assessmentSegment"));
    QTRY_COMPARE(told(panel, "manualModeButton"), QStringLiteral("enabled off"));
    QCOMPARE(accessible(panel, "manualModeButton")->text(QAccessible::Name), QStringLiteral("MANUAL"));
    QVERIFY(ViewTest::click(panel, "manualModeButton"));
    QTRY_COMPARE(told(panel, "manualModeButton"), QStringLiteral("enabled on"));
    accessible(panel, "manualModeButton")
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_COMPARE(told(panel, "manualModeButton"), QStringLiteral("enabled off"));
}

QTEST_MAIN(TestAccessibleStates)
#include "tst_accessiblestates.moc"
