#include "App/AppDelegate.h"
#include "Platform/Linux/PortalGlobalShortcuts.h"
#include "Services/ScreenCaptureService.h"
#include "ViewModels/OverlayViewModel.h"
#include "Views/Dashboard/ShortcutsPresenter.h"
#include "Windows/DashboardWindowController.h"
#include "Windows/FloatingPanel.h"
#include "apptestsupport.h"
#include "backend/backendtestsupport.h"
#include "fakes/FakeGlobalShortcutsPortal.h"
#include "fakes/PrivateSessionBus.h"

#include <QTest>

using namespace std::chrono_literals;
using BackendTest::LogCapture;

namespace {

// The program composed as for a Wayland desktop whose portal offers global
// shortcuts: the portal's shortcuts beside the key monitors, against a
// stand-in portal on the test's private bus.
struct DesktopRig
{
    explicit DesktopRig(PrivateSessionBus &bus, std::chrono::milliseconds timeout = 10s)
        : portal(bus.connect(QStringLiteral("portal%1").arg(++count)))
        , desktop(bus.connect(QStringLiteral("program%1").arg(count)), timeout)
        , finished(&desktop, &PortalGlobalShortcuts::bindFinished)
    {
        app.platform->desktopKeys = &desktop;
    }

    // Waits for the next bind to end; whether its shortcuts were bound.
    bool waitBind()
    {
        const qsizetype before = finished.size();
        return QTest::qWaitFor([&] { return finished.size() > before; }, 20000) &&
               finished.back().value(0).toBool();
    }

    static inline int count = 0;
    FakeGlobalShortcutsPortal portal;
    PortalGlobalShortcuts desktop;
    QSignalSpy finished;
    // Made last, gone first: the program lets go of the desktop's shortcuts.
    AppTest::Rig app;
};

QStringList keysOf(const ShortcutsPresenter &page)
{
    QStringList keys;
    for (const QVariant &row : page.rows()) {
        keys << row.toMap().value(QStringLiteral("key")).toString();
    }
    return keys;
}

} // namespace

// The desktop portal's shortcuts in the program: each one the desktop
// reports pressed is carried out as a press of its key, and the shortcuts
// page's changes are bound again.
class TestDesktopShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void activatedDoesWhatTheKeyDoes();
    void changesOnThePageBindAgain();
    void silentPortalLeavesTheKeyMonitor();

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void TestDesktopShortcuts::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
}

void TestDesktopShortcuts::activatedDoesWhatTheKeyDoes()
{
    DesktopRig rig(*m_bus);
    AppDelegate &app = rig.app.launch();
    QVERIFY(rig.waitBind());
    QCOMPARE(rig.portal.binds.size(), 1);
    QCOMPARE(rig.portal.binds.front().ids.size(), 11);
    const QString session = rig.desktop.session();

    QVERIFY(!app.floatingPanel()->isVisible());
    rig.portal.activate(session, QStringLiteral("toggle_window"));
    QTRY_VERIFY(app.floatingPanel()->isVisible());
    QVERIFY(!app.overlayViewModel()->isHidden());
    rig.portal.activate(session, QStringLiteral("toggle_window"));
    QTRY_VERIFY(!app.floatingPanel()->isVisible());
    QVERIFY(app.overlayViewModel()->isHidden());

    DashboardWindow *dashboard = app.dashboardController()->window();
    QVERIFY(dashboard->isVisible());
    rig.portal.activate(session, QStringLiteral("toggle_dashboard"));
    QTRY_VERIFY(!dashboard->isVisible());

    // The region selection is the default screenshot mode.
    QVERIFY(app.screenCaptureService()->overlayWindows().empty());
    rig.portal.activate(session, QStringLiteral("screenshot"));
    QTRY_VERIFY(!app.screenCaptureService()->overlayWindows().empty());
}

void TestDesktopShortcuts::changesOnThePageBindAgain()
{
    DesktopRig rig(*m_bus);
    // The desktop binds another key for the bar's toggle.
    rig.portal.granted.insert(QStringLiteral("toggle_window"), QStringLiteral("Meta+B"));
    LogCapture log;
    AppDelegate &app = rig.app.launch();
    QVERIFY(rig.waitBind());
    QVERIFY(log.linesStartingWith(QStringLiteral("The desktop bound the global shortcuts: "))
                .value(0)
                .contains(QStringLiteral(", toggle_window = Meta+B, ")));

    ShortcutsPresenter page;
    page.setSettings(app.settingsViewModel());
    page.setShortcuts(app.shortcutService());
    // The page shows what is stored, not what the desktop bound.
    QCOMPARE(keysOf(page).value(1), QStringLiteral("CmdOrCtrl+\\"));

    page.setEnabled(QStringLiteral("toggle_window"), false);
    QVERIFY(rig.waitBind());
    QCOMPARE(rig.portal.binds.size(), 2);
    QVERIFY(!rig.portal.binds.back().ids.contains(QStringLiteral("toggle_window")));
    QCOMPARE(rig.portal.binds.back().ids.size(), 10);
    // Switched off, it does nothing even when the desktop still reports it.
    rig.portal.activate(rig.desktop.session(), QStringLiteral("toggle_window"));
    rig.portal.activate(rig.desktop.session(), QStringLiteral("toggle_dashboard"));
    QTRY_VERIFY(!app.dashboardController()->window()->isVisible());
    QVERIFY(!app.floatingPanel()->isVisible());

    page.resetToDefaults();
    QVERIFY(rig.waitBind());
    QCOMPARE(rig.portal.binds.size(), 3);
    QCOMPARE(rig.portal.binds.back().ids.size(), 11);
    QCOMPARE(keysOf(page),
             QStringList({"CmdOrCtrl+Shift+D", "CmdOrCtrl+\\", "CmdOrCtrl+Shift+I", "CmdOrCtrl+Up",
                          "CmdOrCtrl+Down", "CmdOrCtrl+Left", "CmdOrCtrl+Right", "CmdOrCtrl+Shift+M",
                          "CmdOrCtrl+Shift+A", "CmdOrCtrl+Shift+S", "space"}));
}

void TestDesktopShortcuts::silentPortalLeavesTheKeyMonitor()
{
    DesktopRig rig(*m_bus, 300ms);
    rig.portal.bindAnswer = FakeGlobalShortcutsPortal::Answer::never;
    LogCapture log;
    AppDelegate &app = rig.app.launch();
    QVERIFY(!rig.waitBind());
    QCOMPARE(
        log.linesStartingWith(QStringLiteral("The desktop")),
        QStringList{QStringLiteral("The desktop bound no global shortcuts: the desktop portal did not answer "
                                   "within 300 ms; the keys act while an X window has the focus")});

    // Ctrl+\ from the X key monitor shows the bar.
    KeyEvent press;
    press.modifiers = KeyModifier::command;
    press.characters = QStringLiteral("\\");
    rig.app.platform->globalKeys.keyDown(press);
    QTRY_VERIFY(app.floatingPanel()->isVisible());
}

QTEST_MAIN(TestDesktopShortcuts)
#include "tst_desktopshortcuts.moc"
