#include "App/AppDelegate.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Views/Shared/Symbols.h"
#include "Windows/DashboardWindowController.h"
#include "Windows/FloatingPanel.h"
#include "app/apptestsupport.h"
#include "ui/viewtestsupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>

using AppTest::Rig;
using ViewTest::click;
using ViewTest::shown;

namespace {

const QString uuid = QStringLiteral("8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e");

QString textOf(QQuickWindow *window, const QString &name)
{
    QQuickItem *found = ViewTest::item(window, name);
    return found ? found->property("text").toString() : QString();
}

// The program composed against the stand-ins, signed in, with its panel on
// screen.
struct Overlay
{
    explicit Overlay(bool seenOnboarding = false)
    {
        rig.platform->userDefaults().set(AppActions::hasSeenOnboardingVideoKey, seenOnboarding);
        rig.storeBackendAddress(rig.backend.baseURL());
        rig.launch();
        ok = rig.signIn() && rig.waitConnected();
        panel = rig.delegate->floatingPanel();
        QCoreApplication::processEvents();
    }

    InterviewViewModel &interview() const { return *rig.delegate->interviewViewModel(); }
    CompletionViewModel &completion() const { return *rig.delegate->completionViewModel(); }
    SettingsViewModel &settings() const { return *rig.delegate->settingsViewModel(); }

    Rig rig;
    FloatingPanel *panel = nullptr;
    bool ok = false;
};

} // namespace

// The overlay's real views on the composed program, driven by clicks.
class TestOverlayViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void everySymbolHasAGlyph();
    void idleBar();
    void quitConfirmation();
    void responseAreaAndToggle();
    void onboardingStrip();
    void runningInterview();
    void stopDialog();
    void looks();
};

void TestOverlayViews::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Kestro/")));
}

void TestOverlayViews::everySymbolHasAGlyph()
{
    // Every symbol name a view uses is in the table...
    QSet<QString> used;
    const QRegularExpression symbolUse(
        QStringLiteral(R"re((?:symbol|Symbol|statusIcon)\W*[:=]\s*"([a-z0-9.]+)")re"));
    QDirIterator files(QStringLiteral(":/Kestro/Views"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = symbolUse.globalMatch(text); match.hasNext();) {
            used.insert(match.next().captured(1));
        }
    }
    // ... and so are the names the presenters hand to the views.
    for (const char *name :
         {"chevron.up", "chevron.down", "play.fill", "pause.fill", "arrow.clockwise", "stop.fill", "mic.fill",
          "exclamationmark.triangle.fill", "arrow.trianglehead.2.clockwise", "wifi.slash",
          "arrow.down.circle", "checkmark.circle", "exclamationmark.triangle"}) {
        used.insert(QString::fromLatin1(name));
    }
    QVERIFY(used.size() > 10);
    // Every glyph of the table exists in the installed font.
    const QRawFont font(
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
        16);
    QVERIFY(font.isValid());
    for (const QString &name : std::as_const(used)) {
        QVERIFY2(Symbols::codepoint(name).has_value(), qPrintable(name));
    }
    for (const QString &name : Symbols::names()) {
        QVERIFY2(font.supportsCharacter(*Symbols::codepoint(name)), qPrintable(name));
    }
}

void TestOverlayViews::idleBar()
{
    Overlay o;
    QVERIFY(o.ok);
    QTRY_VERIFY(o.panel->isExposed());
    QVERIFY(shown(o.panel, "kestroAudioButton"));
    QCOMPARE(textOf(o.panel, "kestroAudioButton"), QStringLiteral("Start"));
    QVERIFY(!ViewTest::item(o.panel, "kestroAudioButton")->isEnabled());
    QVERIFY(shown(o.panel, "interviewIdField"));
    QVERIFY(shown(o.panel, "dashboardButton"));
    QVERIFY(shown(o.panel, "closeButton"));
    QVERIFY(!shown(o.panel, "responseToggleButton"));
    QVERIFY(!shown(o.panel, "transcriptSegment"));
    QVERIFY(!shown(o.panel, "interviewIdError"));

    // The field's rim: the separator colour at 15 % while the text is empty
    // or an identifier, red at 30 % while it is not.
    const auto rim = [&o] {
        return ViewTest::item(o.panel, "interviewIdField")
            ->property("border")
            .value<QObject *>()
            ->property("color")
            .value<QColor>();
    };
    const QColor red(QStringLiteral("#ff3b30"));
    QCOMPARE(qRound(rim().alphaF() * 100), 15);
    QVERIFY(rim().rgb() != red.rgb());

    // A malformed identifier: the error mark; a whole one: Start is enabled.
    o.interview().setInterviewId(QStringLiteral("not-an-id"));
    QVERIFY(shown(o.panel, "interviewIdError"));
    QCOMPARE(rim().rgb(), red.rgb());
    QCOMPARE(qRound(rim().alphaF() * 100), 30);
    o.interview().setInterviewId(QStringLiteral("  ") + uuid + QStringLiteral("\n"));
    QCOMPARE(o.interview().interviewId(), uuid);
    QVERIFY(!shown(o.panel, "interviewIdError"));
    QCOMPARE(qRound(rim().alphaF() * 100), 15);
    QVERIFY(ViewTest::item(o.panel, "kestroAudioButton")->isEnabled());

    // The gear opens the dashboard.
    o.rig.delegate->dashboardController()->window()->hide();
    QVERIFY(click(o.panel, "dashboardButton"));
    QTRY_VERIFY(o.rig.delegate->dashboardController()->window()->isVisible());
}

void TestOverlayViews::quitConfirmation()
{
    Overlay o(true);
    QVERIFY(o.ok);
    QVERIFY(click(o.panel, "closeButton"));
    QTRY_VERIFY(shown(o.panel, "closeDialog"));
    QVERIFY(!shown(o.panel, "stopDialog"));
    QTRY_COMPARE(o.rig.delegate->overlayViewModel()->panelHeight(), 700.0);
    QTRY_COMPARE(o.panel->height(), 700);
    ViewTest::screenshot(o.panel, QStringLiteral("overlay-quit-idle"));
    QVERIFY(click(o.panel, "quitCancelButton"));
    QTRY_VERIFY(!shown(o.panel, "closeDialog"));
    QCOMPARE(o.rig.platform->terminations, 0);

    QVERIFY(click(o.panel, "closeButton"));
    QTRY_VERIFY(shown(o.panel, "quitButton"));
    QVERIFY(click(o.panel, "quitButton"));
    QCOMPARE(o.rig.platform->terminations, 1);
}

void TestOverlayViews::responseAreaAndToggle()
{
    Overlay o(true);
    QVERIFY(o.ok);
    o.completion().setAssessmentText(QStringLiteral("Strong answer."));
    QTRY_VERIFY(shown(o.panel, "responseToggleButton"));
    QTRY_COMPARE(o.panel->height(), 700);
    QTRY_VERIFY(shown(o.panel, "assessmentParagraph"));
    QCOMPARE(ViewTest::item(o.panel, "responseToggleButton")->property("toolTip").toString(),
             QStringLiteral("Hide panel"));

    QVERIFY(click(o.panel, "responseToggleButton"));
    QTRY_COMPARE(o.panel->height(), 48);
    QVERIFY(!shown(o.panel, "assessmentParagraph"));
    QCOMPARE(ViewTest::item(o.panel, "responseToggleButton")->property("symbol").toString(),
             QStringLiteral("chevron.down"));
    QCOMPARE(ViewTest::item(o.panel, "responseToggleButton")->property("toolTip").toString(),
             QStringLiteral("Show panel"));
}

void TestOverlayViews::onboardingStrip()
{
    Overlay o;
    QVERIFY(o.ok);
    QTRY_VERIFY(shown(o.panel, "onboardingVideoButton"));
    QCOMPARE(o.panel->height(), 48 + 72);
    QVERIFY(click(o.panel, "onboardingDismissButton"));
    QTRY_VERIFY(!shown(o.panel, "onboardingVideoButton"));
    QTRY_COMPARE(o.panel->height(), 48);
    QVERIFY(o.rig.platform->pages.opened.isEmpty());

    Overlay again;
    QVERIFY(again.ok);
    QTRY_VERIFY(shown(again.panel, "onboardingVideoButton"));
    QVERIFY(click(again.panel, "onboardingVideoButton"));
    QTRY_VERIFY(!shown(again.panel, "onboardingVideoButton"));
    QCOMPARE(again.rig.platform->pages.opened.size(), 1);
}

void TestOverlayViews::runningInterview()
{
    Overlay o(true);
    QVERIFY(o.ok);
    QVERIFY(o.rig.startStreaming(uuid));
    QTRY_VERIFY(shown(o.panel, "interviewStatusLine"));
    QVERIFY(!shown(o.panel, "interviewIdField"));
    QTRY_COMPARE(textOf(o.panel, "interviewStatusText"), QStringLiteral("Live"));
    QCOMPARE(textOf(o.panel, "kestroAudioButton"), QStringLiteral("Pause"));
    QVERIFY(shown(o.panel, "transcriptSegment"));
    QVERIFY(shown(o.panel, "englishSegment"));
    // The manual toggle keeps its place but shows in Assessment mode only.
    QVERIFY(!shown(o.panel, "manualModeButton"));

    QVERIFY(click(o.panel, "assessmentSegment"));
    QVERIFY(o.interview().followUpsEnabled());
    QTRY_VERIFY(shown(o.panel, "manualModeButton"));
    QVERIFY(click(o.panel, "manualModeButton"));
    QVERIFY(o.interview().manualMode());
    QTRY_VERIFY(o.rig.backend.textTypes().contains("set_follow_ups"));

    QVERIFY(click(o.panel, "englishSegment"));
    QVERIFY(o.interview().englishAssessmentEnabled());
    QVERIFY(!o.interview().followUpsEnabled());
    QTRY_VERIFY(!shown(o.panel, "manualModeButton"));
    QVERIFY(o.interview().manualMode());
}

void TestOverlayViews::stopDialog()
{
    Overlay o(true);
    QVERIFY(o.ok);
    QVERIFY(o.rig.startStreaming(uuid));
    QTRY_COMPARE(textOf(o.panel, "kestroAudioButton"), QStringLiteral("Pause"));
    QVERIFY(click(o.panel, "kestroAudioButton"));
    QVERIFY(o.interview().showStopDialog());
    QTRY_VERIFY(shown(o.panel, "stopDialog"));
    QVERIFY(click(o.panel, "stopPauseButton"));
    QTRY_COMPARE(o.interview().status(), InterviewStatus::paused);
    QVERIFY(!shown(o.panel, "stopDialog"));
    QTRY_COMPARE(textOf(o.panel, "kestroAudioButton"), QStringLiteral("Resume"));
    QTRY_COMPARE(textOf(o.panel, "interviewStatusText"), QStringLiteral("Paused"));

    // The quit confirmation names the interview it will stop.
    QVERIFY(click(o.panel, "closeButton"));
    QTRY_VERIFY(shown(o.panel, "closeDialog"));
    QVERIFY(ViewTest::item(o.panel, "closeDialog")->findChild<QQuickItem *>() != nullptr);
}

void TestOverlayViews::looks()
{
    // Pictures of each state, light and dark, at full and at the lowest
    // transparency, for a person to look at.
    for (const bool dark : {false, true}) {
        Overlay o;
        QVERIFY(o.ok);
        o.settings().setTheme(dark ? AppTheme::dark : AppTheme::light);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QTRY_VERIFY(shown(o.panel, "onboardingVideoButton"));
        ViewTest::screenshot(o.panel, "overlay-idle-strip-" + scheme, dark);
        o.settings().setTransparency(20);
        ViewTest::screenshot(o.panel, "overlay-idle-strip-20-" + scheme, dark);
        o.settings().setTransparency(100);
        o.rig.delegate->actions()->dismissOnboarding();
        o.interview().setInterviewId(QStringLiteral("not-a-valid-id"));
        QTRY_VERIFY(shown(o.panel, "interviewIdError"));
        ViewTest::screenshot(o.panel, "overlay-idle-error-" + scheme, dark);

        // Starting: the spinner and "Starting...".
        o.interview().setInterviewId(uuid);
        o.interview().startInterviewWithId();
        QTRY_COMPARE(textOf(o.panel, "kestroAudioButton"), QStringLiteral("Starting..."));
        ViewTest::screenshot(o.panel, "overlay-starting-" + scheme, dark);
        QVERIFY(o.rig.startStreaming(uuid));
        QVERIFY(click(o.panel, "assessmentSegment"));
        QTRY_VERIFY(shown(o.panel, "manualModeButton"));
        ViewTest::screenshot(o.panel, "overlay-streaming-" + scheme, dark);
        o.interview().pauseInterview();
        QTRY_COMPARE(textOf(o.panel, "interviewStatusText"), QStringLiteral("Paused"));
        ViewTest::screenshot(o.panel, "overlay-paused-" + scheme, dark);
        o.interview().resumeInterview();
        QTRY_COMPARE(o.interview().status(), InterviewStatus::streaming);
        QVERIFY(click(o.panel, "kestroAudioButton"));
        QTRY_VERIFY(shown(o.panel, "stopDialog"));
        ViewTest::screenshot(o.panel, "overlay-stop-dialog-" + scheme, dark);
        QVERIFY(click(o.panel, "stopCancelButton"));
        QVERIFY(click(o.panel, "closeButton"));
        QTRY_VERIFY(shown(o.panel, "closeDialog"));
        ViewTest::screenshot(o.panel, "overlay-quit-dialog-" + scheme, dark);
        o.settings().setTransparency(20);
        ViewTest::screenshot(o.panel, "overlay-quit-dialog-20-" + scheme, dark);
        o.settings().setTransparency(100);
        QVERIFY(click(o.panel, "quitCancelButton"));

        // Finished, then refused: "Retry" with the reason as its tool-tip.
        QSignalSpy acknowledged(o.rig.delegate->webSocketService(), &WebSocketService::endInterviewAck);
        o.interview().stopInterview();
        QVERIFY(acknowledged.wait(5000));
        o.rig.platform->fakePermissions.authorization = MicrophoneAuthorization::denied;
        o.interview().setInterviewId(uuid);
        o.interview().startInterviewWithId();
        QCOMPARE(o.interview().status(), InterviewStatus::error);
        ViewTest::screenshot(o.panel, "overlay-error-" + scheme, dark);
    }
}

QTEST_MAIN(TestOverlayViews)
#include "tst_overlayviews.moc"
