#include "Platform/Linux/PortalGlobalShortcuts.h"
#include "Services/ShortcutService.h"
#include "Services/UserDefaults.h"
#include "backend/backendtestsupport.h"
#include "fakes/FakeGlobalShortcutsPortal.h"
#include "fakes/FakeKeyMonitor.h"
#include "fakes/PrivateSessionBus.h"
#include "fakes/RecordingShortcutDelegate.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using BackendTest::LogCapture;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(FakeGlobalShortcutsPortal::Answer)

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Every action in its order, as the portal is asked to bind them.
const QStringList allIds{
    QStringLiteral("toggle_dashboard"),  QStringLiteral("toggle_window"),
    QStringLiteral("focus_input"),       QStringLiteral("move_window_up"),
    QStringLiteral("move_window_down"),  QStringLiteral("move_window_left"),
    QStringLiteral("move_window_right"), QStringLiteral("system_audio"),
    QStringLiteral("audio_recording"),   QStringLiteral("screenshot"),
    QStringLiteral("manual_send_stop"),
};

// Ctrl+Shift+D as the X key monitor reports it.
KeyEvent ctrlShiftD()
{
    KeyEvent event;
    event.modifiers = KeyModifier::command | KeyModifier::shift;
    event.characters = QStringLiteral("d");
    return event;
}

// The shortcut service of a program with the portal's shortcuts beside the
// key monitors, its settings in a folder of its own, and a stand-in portal on
// the test's private bus.
struct Rig
{
    explicit Rig(PrivateSessionBus &bus, std::chrono::milliseconds timeout = 10s)
        : portal(bus.connect(QStringLiteral("portal%1").arg(++count)))
        , desktop(bus.connect(QStringLiteral("program%1").arg(count)), timeout)
        , service(&delegate, defaults, globalKeys, localKeys)
        , finished(&desktop, &PortalGlobalShortcuts::bindFinished)
    {
        service.setDesktopShortcuts(&desktop);
        // The ids the desktop reports pressed, taken in the service's place.
        desktop.setActivationHandler([this](const QString &id) { activated << id; });
    }

    // Waits for the next bind to end; whether its shortcuts were bound.
    bool waitBind()
    {
        const qsizetype before = finished.size();
        if (!QTest::qWaitFor([&] { return finished.size() > before; }, 20000)) {
            return false;
        }
        return finished.back().value(0).toBool();
    }
    [[nodiscard]] QString session() const { return desktop.session(); }

    static inline int count = 0;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.conf"))};
    FakeGlobalShortcutsPortal portal;
    PortalGlobalShortcuts desktop;
    RecordingShortcutDelegate delegate;
    FakeGlobalKeyMonitor globalKeys;
    FakeLocalKeyMonitor localKeys;
    ShortcutService service;
    QSignalSpy finished;
    QStringList activated;
};

} // namespace

// The global shortcuts of a Wayland desktop through the desktop portal's
// GlobalShortcuts, against a stand-in portal on a bus of the test's own on
// which nothing starts on demand (so the real portal, installed here, never
// answers in its place).
class TestPortalGlobalShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void preferredTriggers_data();
    void preferredTriggers();
    void bindsEveryEnabledShortcut();
    void activatedCarriesOutTheBoundShortcut();
    void theServiceHandsActivationsToItsDelegate();
    void aChangeOfTheTableBindsAgain();
    void theDesktopsOwnTriggersAreLogged();
    void failures_data();
    void failures();

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void TestPortalGlobalShortcuts::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
}

void TestPortalGlobalShortcuts::preferredTriggers_data()
{
    QTest::addColumn<QString>("accelerator");
    QTest::addColumn<std::optional<QString>>("trigger");
    const auto is = [](const char *text) { return std::optional(QString::fromLatin1(text)); };

    QTest::newRow("letter") << "CmdOrCtrl+Shift+D" << is("CTRL+SHIFT+d");
    QTest::newRow("backslash character") << "CmdOrCtrl+\\" << is("CTRL+backslash");
    QTest::newRow("backslash word") << "Shift+Backslash" << is("SHIFT+backslash");
    QTest::newRow("arrow") << "CmdOrCtrl+Up" << is("CTRL+Up");
    QTest::newRow("letter case") << "CMDORCTRL+SHIFT+S" << is("CTRL+SHIFT+s");
    // Ctrl stands for the command key, the logo key for control, as the
    // key monitors read them.
    QTest::newRow("every modifier") << "Control+Shift+Option+Cmd+x" << is("CTRL+ALT+SHIFT+LOGO+x");
    QTest::newRow("named keys") << "Alt+Enter" << is("ALT+Return");
    QTest::newRow("delete") << "Cmd+Delete" << is("CTRL+BackSpace");
    QTest::newRow("escape") << "Cmd+Esc" << is("CTRL+Escape");
    QTest::newRow("punctuation") << "Cmd+," << is("CTRL+comma");
    QTest::newRow("digit") << "Cmd+1" << is("CTRL+1");
    QTest::newRow("non-Latin character") << "Cmd+é" << is("CTRL+eacute");
    // The manual send's plain Space would be taken from every program.
    QTest::newRow("no modifier") << "space" << std::optional<QString>();
    QTest::newRow("plain letter") << "a" << std::optional<QString>();
    QTest::newRow("empty") << "" << std::optional<QString>();
    QTest::newRow("modifiers only") << "Cmd+Shift" << std::optional<QString>();
    // A word no key types matches no key press either.
    QTest::newRow("unknown word") << "Cmd+F5" << std::optional<QString>();
}

void TestPortalGlobalShortcuts::preferredTriggers()
{
    QFETCH(QString, accelerator);
    QFETCH(std::optional<QString>, trigger);
    QCOMPARE(PortalGlobalShortcuts::preferredTrigger(accelerator), trigger);
}

void TestPortalGlobalShortcuts::bindsEveryEnabledShortcut()
{
    Rig rig(*m_bus);
    QVERIFY(rig.portal.isServing());
    // A switched-off shortcut is not bound.
    rig.service.updateBinding(ShortcutAction::systemAudio, std::nullopt, false);
    LogCapture log;
    rig.service.registerAll();
    QVERIFY(rig.waitBind());

    QCOMPARE(rig.portal.sessionRequests.size(), 1);
    const QVariantMap &options = rig.portal.sessionRequests.front();
    QVERIFY(!options.value(QStringLiteral("handle_token")).toString().isEmpty());
    QVERIFY(!options.value(QStringLiteral("session_handle_token")).toString().isEmpty());
    QCOMPARE(rig.portal.binds.size(), 1);
    const FakeGlobalShortcutsPortal::Bind &bind = rig.portal.binds.front();
    QCOMPARE(bind.session, rig.portal.sessions.front());
    QCOMPARE(rig.session(), rig.portal.sessions.front());

    QStringList ids = allIds;
    ids.removeOne(QStringLiteral("system_audio"));
    QCOMPARE(bind.ids, ids);
    QCOMPARE(bind.descriptions.value(0), QStringLiteral("Show or hide the dashboard window"));
    QCOMPARE(bind.descriptions.value(1), QStringLiteral("Show or hide the floating bar"));
    QCOMPARE(bind.descriptions.last(),
             QStringLiteral(
                 "When manual mode is on, sends candidate_speech_stop to trigger the assistant response."));
    QCOMPARE(bind.triggers,
             (QStringList{"CTRL+SHIFT+d", "CTRL+backslash", "CTRL+SHIFT+i", "CTRL+Up", "CTRL+Down",
                          "CTRL+Left", "CTRL+Right", "CTRL+SHIFT+a", "CTRL+SHIFT+s", QString()}));

    QCOMPARE(log.linesStartingWith(QStringLiteral("The desktop")),
             QStringList{QStringLiteral(
                 "The desktop bound the global shortcuts: toggle_dashboard = CTRL+SHIFT+d, toggle_window = "
                 "CTRL+backslash, focus_input = CTRL+SHIFT+i, move_window_up = CTRL+Up, move_window_down = "
                 "CTRL+Down, move_window_left = CTRL+Left, move_window_right = CTRL+Right, audio_recording = "
                 "CTRL+SHIFT+a, screenshot = CTRL+SHIFT+s, manual_send_stop = no key")});
    // The key monitors are installed as before.
    QCOMPARE(rig.globalKeys.installed(), 2);
    QCOMPARE(rig.localKeys.installed(), 2);
}

void TestPortalGlobalShortcuts::activatedCarriesOutTheBoundShortcut()
{
    Rig rig(*m_bus);
    rig.service.updateBinding(ShortcutAction::systemAudio, std::nullopt, false);
    rig.service.registerAll();
    QVERIFY(rig.waitBind());

    rig.portal.activate(rig.session(), QStringLiteral("toggle_window"));
    QTRY_COMPARE(rig.activated, QStringList{QStringLiteral("toggle_window")});
    // Not bound, another session's, or no shortcut of ours: nothing. The
    // marker that follows shows that everything before it has arrived.
    rig.portal.activate(rig.session(), QStringLiteral("system_audio"));
    rig.portal.activate(rig.session() + QStringLiteral("x"), QStringLiteral("screenshot"));
    rig.portal.activate(rig.session(), QStringLiteral("format_disk"));
    rig.portal.activate(rig.session(), QStringLiteral("screenshot"));
    QTRY_COMPARE(rig.activated.size(), 2);
    QCOMPARE(rig.activated, (QStringList{QStringLiteral("toggle_window"), QStringLiteral("screenshot")}));
    // The rig's handler took them in the service's place: the delegate heard nothing.
    QVERIFY(rig.delegate.actions.isEmpty());
}

void TestPortalGlobalShortcuts::theServiceHandsActivationsToItsDelegate()
{
    Rig rig(*m_bus);
    // The service's own handler in place of the rig's.
    rig.service.setDesktopShortcuts(&rig.desktop);
    rig.service.registerAll();
    QVERIFY(rig.waitBind());

    rig.portal.activate(rig.session(), QStringLiteral("format_disk"));
    rig.portal.activate(rig.session(), QStringLiteral("move_window_up"));
    rig.portal.activate(rig.session(), QStringLiteral("toggle_window"));
    QTRY_COMPARE(rig.delegate.actions.size(), 2);
    // A move from the desktop is one press, not a held key that repeats.
    QTest::qWait(100);
    QCOMPARE(rig.delegate.actions, (QList{ShortcutAction::moveWindowUp, ShortcutAction::toggleWindow}));
    QVERIFY(rig.activated.isEmpty());
}

void TestPortalGlobalShortcuts::aChangeOfTheTableBindsAgain()
{
    Rig rig(*m_bus);
    rig.service.registerAll();
    QVERIFY(rig.waitBind());
    const QString first = rig.session();

    // A switch on the page: the session goes, a new one binds the rest.
    rig.service.updateBinding(ShortcutAction::toggleWindow, std::nullopt, false);
    QVERIFY(rig.waitBind());
    QCOMPARE(rig.portal.closedSessions, QStringList{first});
    QCOMPARE(rig.portal.binds.size(), 2);
    QStringList ids = allIds;
    ids.removeOne(QStringLiteral("toggle_window"));
    QCOMPARE(rig.portal.binds.back().ids, ids);
    QCOMPARE(rig.portal.binds.back().session, rig.session());
    QVERIFY(rig.session() != first);

    // The old session's shortcuts are gone with it.
    rig.portal.activate(first, QStringLiteral("toggle_dashboard"));
    rig.portal.activate(rig.session(), QStringLiteral("toggle_window"));
    rig.portal.activate(rig.session(), QStringLiteral("focus_input"));
    QTRY_COMPARE(rig.activated, QStringList{QStringLiteral("focus_input")});

    // Reset to Defaults binds all again; the same table again binds nothing.
    rig.service.setConfig(ShortcutsConfig::defaults());
    rig.service.saveConfig();
    QVERIFY(rig.waitBind());
    QCOMPARE(rig.portal.binds.size(), 3);
    QCOMPARE(rig.portal.binds.back().ids, allIds);
    rig.service.setConfig(ShortcutsConfig::defaults());
    rig.service.updateBinding(ShortcutAction::toggleWindow, std::nullopt, true);
    QTest::qWait(50);
    QCOMPARE(rig.portal.sessionRequests.size(), 3);

    // Changes in one turn of the event loop make one bind.
    rig.service.updateBinding(ShortcutAction::screenshot, std::nullopt, false);
    rig.service.updateBinding(ShortcutAction::focusInput, std::nullopt, false);
    QVERIFY(rig.waitBind());
    QCOMPARE(rig.portal.sessionRequests.size(), 4);
    QVERIFY(!rig.portal.binds.back().ids.contains(QStringLiteral("screenshot")));
    QVERIFY(!rig.portal.binds.back().ids.contains(QStringLiteral("focus_input")));

    // The program's end lets go of the session.
    const QString last = rig.session();
    rig.service.unregisterAll();
    QTRY_VERIFY(rig.portal.closedSessions.contains(last));
    QVERIFY(rig.session().isEmpty());
}

void TestPortalGlobalShortcuts::theDesktopsOwnTriggersAreLogged()
{
    Rig rig(*m_bus);
    // The desktop gives the screenshot another key and the bar's toggle none.
    rig.portal.granted.insert(QStringLiteral("screenshot"), QStringLiteral("Meta+Print"));
    rig.portal.granted.insert(QStringLiteral("toggle_window"), QString());
    LogCapture log;
    rig.service.registerAll();
    QVERIFY(rig.waitBind());
    const QStringList lines = log.linesStartingWith(QStringLiteral("The desktop"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().contains(QStringLiteral("toggle_window = no key, ")), qPrintable(lines.front()));
    QVERIFY2(lines.front().contains(QStringLiteral(", screenshot = Meta+Print, ")),
             qPrintable(lines.front()));
    // What is stored stays as it was.
    QCOMPARE(rig.service.config(), ShortcutsConfig::defaults());

    // Changed later in the desktop's settings: one line more.
    log.clear();
    rig.portal.changeTriggers(rig.session(), {{QStringLiteral("toggle_window"), QStringLiteral("Meta+B")}});
    QTRY_COMPARE(
        log.linesStartingWith(QStringLiteral("The desktop")),
        QStringList{QStringLiteral("The desktop changed the global shortcuts: toggle_window = Meta+B")});
    QCOMPARE(rig.service.config(), ShortcutsConfig::defaults());
}

void TestPortalGlobalShortcuts::failures_data()
{
    using Answer = FakeGlobalShortcutsPortal::Answer;
    QTest::addColumn<bool>("offered");
    QTest::addColumn<Answer>("session");
    QTest::addColumn<Answer>("bind");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("sessionClosed");

    QTest::newRow("no GlobalShortcuts") << false << Answer::grant << Answer::grant
                                        << "the desktop portal offers none (No such interface "
                                           "“org.freedesktop.portal.GlobalShortcuts”)"
                                        << false;
    QTest::newRow("session refused by the call")
        << true << Answer::errorReply << Answer::grant << "the desktop portal refused a session (Not allowed)"
        << false;
    QTest::newRow("session refused") << true << Answer::refuse << Answer::grant
                                     << "the desktop portal refused a session" << false;
    QTest::newRow("session never answered") << true << Answer::never << Answer::grant
                                            << "the desktop portal did not answer within 500 ms" << true;
    QTest::newRow("bind refused by the call")
        << true << Answer::grant << Answer::errorReply
        << "the desktop portal refused them (An application can only bind shortcuts once)" << true;
    QTest::newRow("bind declined") << true << Answer::grant << Answer::refuse << "they were declined" << true;
    QTest::newRow("bind never answered") << true << Answer::grant << Answer::never
                                         << "the desktop portal did not answer within 500 ms" << true;
}

void TestPortalGlobalShortcuts::failures()
{
    QFETCH(bool, offered);
    QFETCH(FakeGlobalShortcutsPortal::Answer, session);
    QFETCH(FakeGlobalShortcutsPortal::Answer, bind);
    QFETCH(QString, why);
    QFETCH(bool, sessionClosed);

    Rig rig(*m_bus, 500ms);
    rig.portal.offersShortcuts = offered;
    rig.portal.sessionAnswer = session;
    rig.portal.bindAnswer = bind;
    LogCapture log;
    rig.service.registerAll();
    QVERIFY(!rig.waitBind());
    QCOMPARE(log.linesStartingWith(QStringLiteral("The desktop")),
             QStringList{QStringLiteral("The desktop bound no global shortcuts: ") + why +
                         QStringLiteral("; the keys act while an X window has the focus")});
    QVERIFY(rig.session().isEmpty());
    if (sessionClosed) {
        // The session asked for is closed, also one whose answer never came.
        QTRY_COMPARE(rig.portal.closedSessions.size(), 1);
        QVERIFY(rig.portal.closedSessions.front().startsWith(portalPath + QStringLiteral("/session/")));
    }

    // The X key monitor goes on as before.
    rig.globalKeys.keyDown(ctrlShiftD());
    QCOMPARE(rig.delegate.actions, QList{ShortcutAction::toggleDashboard});

    // A portal without the interface is not asked again; the others are, at
    // the next change.
    rig.service.updateBinding(ShortcutAction::screenshot, std::nullopt, false);
    if (offered) {
        QVERIFY(!rig.waitBind());
        QCOMPARE(rig.portal.sessionRequests.size(), 2);
    } else {
        QTest::qWait(50);
        QCOMPARE(rig.portal.sessionRequests.size(), 0);
        QCOMPARE(rig.finished.size(), 1);
    }
}

QTEST_GUILESS_MAIN(TestPortalGlobalShortcuts)
#include "tst_portalglobalshortcuts.moc"
