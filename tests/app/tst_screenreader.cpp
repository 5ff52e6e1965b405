// The real program as a screen reader meets it: started against the stand-ins
// on an X server of this test's own, with the accessibility bus (at-spi2-core's
// bus launcher and registry) on a session bus of this test's own, and read
// over that bus through libatspi as Orca reads it. The reader finds the
// sign-in field and button by role and name and signs in through them, finds
// the bar's identifier field, Start and the gear, opens each dashboard page,
// reads every shortcut switch's name and state, and walks a device menu by
// keys; every control it meets has a name. Then `kestro-vettora --shortcut`
// hands each action to the running program, from a shell without a display,
// and the reader sees it carried out.
#include "Models/ShortcutModels.h"
#include "app/programtestsupport.h"
#include "app/standinstestsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QRect>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atspi/atspi.h>

#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>

using ProgramTest::endWithTheTest;
using ProgramTest::launched;
using ProgramTest::PrivateKeyring;
using ProgramTest::Program;

namespace {

const QString uuid = QStringLiteral("5c1d7e2a-3b4f-4a6c-8d9e-0f1a2b3c4d5e");
const QString email = QStringLiteral("interviewer@kestro.example");

// X key symbols the reader presses.
constexpr long keyDown = 0xff54;
constexpr long keyUp = 0xff52;
constexpr long keyReturn = 0xff0d;
constexpr long keyEscape = 0xff1b;
constexpr long keySpace = 0x20;

QString takeText(gchar *text)
{
    QString taken = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return taken;
}

// One object of the accessibility tree, held by a reference of its own.
class Node
{
public:
    Node() = default;
    // Takes the reference given.
    explicit Node(AtspiAccessible *object)
        : m_object(object)
    {}
    Node(const Node &other)
        : m_object(other.m_object ? static_cast<AtspiAccessible *>(g_object_ref(other.m_object)) : nullptr)
    {}
    Node &operator=(Node other)
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Node()
    {
        if (m_object) {
            g_object_unref(m_object);
        }
    }

    explicit operator bool() const { return m_object != nullptr; }

    [[nodiscard]] QString name() const
    {
        return m_object ? takeText(atspi_accessible_get_name(m_object, nullptr)) : QString();
    }
    [[nodiscard]] QString description() const
    {
        return m_object ? takeText(atspi_accessible_get_description(m_object, nullptr)) : QString();
    }
    [[nodiscard]] AtspiRole role() const
    {
        return m_object ? atspi_accessible_get_role(m_object, nullptr) : ATSPI_ROLE_INVALID;
    }
    [[nodiscard]] QString roleName() const
    {
        return m_object ? takeText(atspi_accessible_get_role_name(m_object, nullptr)) : QString();
    }
    [[nodiscard]] bool is(AtspiStateType state) const
    {
        if (!m_object) {
            return false;
        }
        AtspiStateSet *states = atspi_accessible_get_state_set(m_object);
        const bool contained = states && atspi_state_set_contains(states, state);
        if (states) {
            g_object_unref(states);
        }
        return contained;
    }

    [[nodiscard]] QList<Node> children() const
    {
        QList<Node> found;
        const int count = m_object ? atspi_accessible_get_child_count(m_object, nullptr) : 0;
        for (int i = 0; i < count; ++i) {
            if (AtspiAccessible *child = atspi_accessible_get_child_at_index(m_object, i, nullptr)) {
                found.append(Node(child));
            }
        }
        return found;
    }

    // This object and everything under it, depth first.
    void walk(const std::function<void(const Node &, int depth)> &visit, int depth = 0) const
    {
        visit(*this, depth);
        for (const Node &child : children()) {
            child.walk(visit, depth + 1);
        }
    }

    // The first object under this one (or this one) of the role and name.
    [[nodiscard]] Node find(AtspiRole role, const QString &name) const
    {
        Node found;
        walk([&](const Node &node, int) {
            if (!found && node.role() == role && node.name() == name) {
                found = node;
            }
        });
        return found;
    }

    [[nodiscard]] QList<Node> all(AtspiRole role) const
    {
        QList<Node> found;
        walk([&](const Node &node, int) {
            if (node.role() == role) {
                found.append(node);
            }
        });
        return found;
    }

    [[nodiscard]] QStringList actions() const
    {
        QStringList names;
        AtspiAction *action = m_object ? atspi_accessible_get_action_iface(m_object) : nullptr;
        if (!action) {
            return names;
        }
        const int count = atspi_action_get_n_actions(action, nullptr);
        for (int i = 0; i < count; ++i) {
            names.append(takeText(atspi_action_get_action_name(action, i, nullptr)));
        }
        g_object_unref(action);
        return names;
    }

    // What a reader's "activate" does: the action of that name.
    bool act(const QString &name) const
    {
        const qsizetype index = actions().indexOf(name);
        AtspiAction *action = index >= 0 ? atspi_accessible_get_action_iface(m_object) : nullptr;
        if (!action) {
            return false;
        }
        const bool done = atspi_action_do_action(action, int(index), nullptr);
        g_object_unref(action);
        return done;
    }

    [[nodiscard]] QRect extents() const
    {
        AtspiComponent *component = m_object ? atspi_accessible_get_component_iface(m_object) : nullptr;
        if (!component) {
            return {};
        }
        AtspiRect *rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_object_unref(component);
        if (!rect) {
            return {};
        }
        const QRect extents(rect->x, rect->y, rect->width, rect->height);
        g_free(rect);
        return extents;
    }

    [[nodiscard]] QString text() const
    {
        AtspiText *text = m_object ? atspi_accessible_get_text_iface(m_object) : nullptr;
        if (!text) {
            return {};
        }
        QString contents = takeText(atspi_text_get_text(text, 0, -1, nullptr));
        g_object_unref(text);
        return contents;
    }

    // A description for failure messages.
    [[nodiscard]] QString said() const { return QStringLiteral("%1 \"%2\"").arg(roleName(), name()); }

    // Always asked again: what a cache holds may be of an earlier state.
    void uncached() const
    {
        if (m_object) {
            atspi_accessible_set_cache_mask(m_object, ATSPI_CACHE_NONE);
        }
    }

private:
    AtspiAccessible *m_object = nullptr;
};

// What a reader says of a check box or a tab: its name and states.
QString toldOf(const Node &node)
{
    QStringList words{node.name()};
    words << (node.is(ATSPI_STATE_ENABLED) ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    if (node.role() == ATSPI_ROLE_CHECK_BOX || node.role() == ATSPI_ROLE_TOGGLE_BUTTON) {
        words << (node.is(ATSPI_STATE_CHECKED) ? QStringLiteral("checked") : QStringLiteral("not checked"));
    }
    if (node.role() == ATSPI_ROLE_PAGE_TAB || node.role() == ATSPI_ROLE_LIST_ITEM) {
        words << (node.is(ATSPI_STATE_SELECTED) ? QStringLiteral("selected")
                                                : QStringLiteral("not selected"));
    }
    return words.join(QStringLiteral(", "));
}

// The roles of what a reader names when it comes to it.
bool mustBeNamed(AtspiRole role)
{
    static const QSet<AtspiRole> named{
        ATSPI_ROLE_PUSH_BUTTON,   ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_CHECK_BOX,    ATSPI_ROLE_PAGE_TAB,
        ATSPI_ROLE_PAGE_TAB_LIST, ATSPI_ROLE_COMBO_BOX,     ATSPI_ROLE_LIST,         ATSPI_ROLE_LIST_ITEM,
        ATSPI_ROLE_TEXT,          ATSPI_ROLE_ENTRY,         ATSPI_ROLE_SLIDER,       ATSPI_ROLE_SCROLL_BAR,
        ATSPI_ROLE_PROGRESS_BAR,  ATSPI_ROLE_FRAME,         ATSPI_ROLE_DIALOG,       ATSPI_ROLE_WINDOW,
        ATSPI_ROLE_MENU,          ATSPI_ROLE_MENU_ITEM,     ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_SPIN_BUTTON,
    };
    return named.contains(role);
}

// The controls under the node that have no name.
QStringList unnamedUnder(const Node &root)
{
    QStringList unnamed;
    root.walk([&](const Node &node, int) {
        if (mustBeNamed(node.role()) && node.name().trimmed().isEmpty()) {
            unnamed.append(node.roleName());
        }
    });
    return unnamed;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signIn();
    void bar();
    void everyPage();
    void shortcutSwitches();
    void deviceMenuByKeys();
    void shortcutCommand_data();
    void shortcutCommand();

private:
    [[nodiscard]] bool startX();
    [[nodiscard]] bool startAccessibilityBus();
    [[nodiscard]] QProcessEnvironment programEnvironment() const;
    [[nodiscard]] Node application() const;
    // The program's window that holds a control of this role and name.
    [[nodiscard]] Node windowWith(AtspiRole role, const QString &name) const;
    [[nodiscard]] Node dashboard() const
    {
        return windowWith(ATSPI_ROLE_PAGE_TAB_LIST, QStringLiteral("Pages"));
    }
    [[nodiscard]] Node panel() const { return windowWith(ATSPI_ROLE_TEXT, QStringLiteral("Interview ID")); }
    [[nodiscard]] bool openPage(const QString &page) const;
    [[nodiscard]] bool press(long keysym) const;
    [[nodiscard]] bool type(const QString &text) const;
    // The visible windows of the program on the X server, as xdotool finds them.
    [[nodiscard]] int visibleWindows() const;
    // `kestro-vettora --shortcut <action>` from a shell without a display.
    [[nodiscard]] int handOver(const QString &action, QByteArray *output = nullptr) const;

    StandInTest::StandIns m_standIns;
    QTemporaryDir m_root;
    QString m_display;
    QProcess m_x;
    QProcess m_windowManager;
    std::unique_ptr<PrivateKeyring> m_bus;
    QProcess m_accessibilityBus;
    std::unique_ptr<Program> m_program;
    bool m_signedIn = false;
};

bool TestScreenReader::startX()
{
    // Xvfb picks a free display number and writes it to the pipe.
    m_x.setProcessChannelMode(QProcess::SeparateChannels);
    endWithTheTest(m_x);
    endWithTheTest(m_windowManager);
    endWithTheTest(m_accessibilityBus);
    m_x.start(QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
               QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
               QStringLiteral("tcp")});
    if (!m_x.waitForReadyRead(20000)) {
        return false;
    }
    m_display = QLatin1Char(':') + QString::fromUtf8(m_x.readLine()).trimmed();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager.setProcessEnvironment(environment);
    m_windowManager.start(QStringLiteral("openbox"), {});
    return m_windowManager.waitForStarted(10000) && waitFor([&] {
               QProcess check;
               check.setProcessEnvironment(environment);
               check.start(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
               return check.waitForFinished(5000) && check.readAll().contains("window id");
           });
}

bool TestScreenReader::startAccessibilityBus()
{
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    if (!QFileInfo(launcher).isExecutable()) {
        qWarning("no %s (at-spi2-core)", qPrintable(launcher));
        return false;
    }
    const QString runtime = m_root.filePath(QStringLiteral("launcher-run"));
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address);
    // The registry presses keys for the reader on this X server.
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_accessibilityBus.setProcessEnvironment(environment);
    m_accessibilityBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_accessibilityBus.start(launcher, {QStringLiteral("--launch-immediately")});
    if (!m_accessibilityBus.waitForStarted(10000)) {
        return false;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_bus->address, QStringLiteral("kestro-screenreader"));
    const bool registered = waitFor([&] {
        return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"));
    });
    // As a screen reader says it is there when it starts.
    QDBusMessage enable = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    enable << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled")
           << QVariant::fromValue(QDBusVariant(true));
    const bool enabled = registered && bus.call(enable).type() == QDBusMessage::ReplyMessage;
    QDBusConnection::disconnectFromBus(QStringLiteral("kestro-screenreader"));
    return enabled;
}

QProcessEnvironment TestScreenReader::programEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_root.filePath(QStringLiteral("home"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address);
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // On the X server, as on a user's desktop.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

void TestScreenReader::initTestCase()
{
    QVERIFY(m_standIns.ok);
    // Tokens that outlive a slow start, as the stand-in program makes them.
    m_standIns.identity.setTokenLifetime(std::chrono::minutes(10));
    QVERIFY(m_root.isValid());
    for (const char *folder : {"home", "run"}) {
        QVERIFY(QDir().mkpath(m_root.filePath(QString::fromLatin1(folder))));
    }
    ::chmod(QFile::encodeName(m_root.filePath(QStringLiteral("run"))).constData(), 0700);
    QVERIFY2(startX(), "no X server with a window manager (Xvfb, openbox)");
    m_bus = std::make_unique<PrivateKeyring>();
    QVERIFY2(m_bus->ok, "no private session bus with GNOME Keyring");
    QVERIFY2(startAccessibilityBus(), "no accessibility bus (at-spi-bus-launcher)");

    // The reader: libatspi finds the accessibility bus through the session
    // bus, and presses keys through the registry.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address.toUtf8());
    qputenv("DISPLAY", m_display.toUtf8());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    QCOMPARE(atspi_init(), 0);

    m_program = std::make_unique<Program>(programEnvironment(), m_standIns.options());
    QVERIFY2(m_program->waitForOutput(launched), m_program->output().constData());
    QVERIFY2(
        waitFor([&] { return bool(windowWith(ATSPI_ROLE_TEXT, QStringLiteral("Enter your email address"))); },
                30000),
        "the sign-in field is not on the accessibility bus");
}

void TestScreenReader::cleanupTestCase()
{
    // It ends on a signal as it does without a reader.
    bool ended = true;
    QByteArray output;
    if (m_program && m_program->running()) {
        m_program->signal(SIGTERM);
        ended = m_program->waitForEnd() && m_program->exitStatus() == QProcess::NormalExit &&
                m_program->exitCode() == 0;
        output = m_program->output();
    }
    m_program.reset();
    atspi_exit();
    for (QProcess *process : {&m_accessibilityBus, &m_windowManager, &m_x}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    m_bus.reset();
    if (!ended) {
        qWarning("%s", output.right(6000).constData());
    }
    QVERIFY(ended);
}

Node TestScreenReader::application() const
{
    Node desktop(atspi_get_desktop(0));
    for (const Node &application : desktop.children()) {
        if (application.name() == QLatin1String("Kestro Vettora")) {
            application.uncached();
            return application;
        }
    }
    return {};
}

Node TestScreenReader::windowWith(AtspiRole role, const QString &name) const
{
    for (const Node &window : application().children()) {
        if (window.find(role, name)) {
            return window;
        }
    }
    return {};
}

bool TestScreenReader::press(long keysym) const
{
    return atspi_generate_keyboard_event(keysym, nullptr, ATSPI_KEY_SYM, nullptr);
}

bool TestScreenReader::type(const QString &text) const
{
    return atspi_generate_keyboard_event(0, text.toUtf8().constData(), ATSPI_KEY_STRING, nullptr);
}

bool TestScreenReader::openPage(const QString &page) const
{
    const Node tab = dashboard().find(ATSPI_ROLE_PAGE_TAB, page);
    return tab && tab.act(QStringLiteral("Press")) &&
           waitFor([&] { return dashboard().find(ATSPI_ROLE_PAGE_TAB, page).is(ATSPI_STATE_SELECTED); });
}

int TestScreenReader::visibleWindows() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    QProcess search;
    search.setProcessEnvironment(environment);
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(m_program->processId())});
    if (!search.waitForFinished(10000)) {
        return -1;
    }
    return int(search.readAllStandardOutput().trimmed().split('\n').size());
}

int TestScreenReader::handOver(const QString &action, QByteArray *output) const
{
    QProcessEnvironment environment = programEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    Program command(environment, {QStringLiteral("--shortcut"), action});
    if (!command.waitForEnd()) {
        return -1;
    }
    if (output) {
        *output = command.output();
    }
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
}

// The sign-in screen read and used: the field by its role and name, typed
// into from the keyboard, Continue pressed through its action, the same for
// the code, and the dashboard's pages are there.
void TestScreenReader::signIn()
{
    // The tree holds the windows: the dashboard's sign-in screen, named.
    const Node window = windowWith(ATSPI_ROLE_TEXT, QStringLiteral("Enter your email address"));
    QVERIFY(window);
    QCOMPARE(window.role(), ATSPI_ROLE_FRAME);
    QCOMPARE(window.name(), QStringLiteral("Kestro Vettora"));
    QVERIFY(window.is(ATSPI_STATE_SHOWING));

    QCOMPARE(unnamedUnder(window), QStringList());
    const Node field = window.find(ATSPI_ROLE_TEXT, QStringLiteral("Enter your email address"));
    QVERIFY(waitFor([&] { return field.is(ATSPI_STATE_FOCUSED); }));
    Node next = window.find(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("Continue"));
    QVERIFY(next);
    QCOMPARE(toldOf(next), QStringLiteral("Continue, disabled"));
    QVERIFY(type(email));
    QVERIFY(waitFor([&] { return field.text() == email; }));
    QVERIFY(waitFor([&] { return next.is(ATSPI_STATE_ENABLED); }));
    QVERIFY(next.act(QStringLiteral("Press")));

    QVERIFY(waitFor([&] { return bool(windowWith(ATSPI_ROLE_TEXT, QStringLiteral("6-digit code"))); }));
    const Node code = windowWith(ATSPI_ROLE_TEXT, QStringLiteral("6-digit code"))
                          .find(ATSPI_ROLE_TEXT, QStringLiteral("6-digit code"));
    QVERIFY(waitFor([&] { return code.is(ATSPI_STATE_FOCUSED); }));
    QCOMPARE(unnamedUnder(windowWith(ATSPI_ROLE_TEXT, QStringLiteral("6-digit code"))), QStringList());
    QVERIFY(type(StandInTest::code));
    QVERIFY(waitFor([&] { return code.text() == StandInTest::code; }));
    next = windowWith(ATSPI_ROLE_TEXT, QStringLiteral("6-digit code"))
               .find(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("Continue"));
    QVERIFY(waitFor([&] { return next.is(ATSPI_STATE_ENABLED); }));
    QVERIFY(next.act(QStringLiteral("Press")));

    QVERIFY2(waitFor([&] { return bool(dashboard()); }, 30000), m_program->output().constData());
    QCOMPARE(toldOf(dashboard().find(ATSPI_ROLE_PAGE_TAB, QStringLiteral("Dashboard"))),
             QStringLiteral("Dashboard, enabled, selected"));
    m_signedIn = true;
}

// The bar: its identifier field, Start (pressable once an identifier is
// typed) and the gear, which brings the dashboard.
void TestScreenReader::bar()
{
    QVERIFY(m_signedIn);
    QVERIFY(waitFor([&] { return panel().is(ATSPI_STATE_SHOWING); }));
    const Node bar = panel();
    QCOMPARE(bar.role(), ATSPI_ROLE_FRAME);
    QCOMPARE(bar.name(), QStringLiteral("Kestro Vettora"));
    const Node field = bar.find(ATSPI_ROLE_TEXT, QStringLiteral("Interview ID"));
    const Node start = bar.find(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("Start"));
    const Node gear = bar.find(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("Settings"));
    QVERIFY(field && start && gear);
    QCOMPARE(toldOf(start), QStringLiteral("Start, disabled"));
    QCOMPARE(unnamedUnder(bar), QStringList());

    // Focused through the reader, the field takes what is typed.
    QVERIFY(field.act(QStringLiteral("SetFocus")));
    QVERIFY(waitFor([&] { return field.is(ATSPI_STATE_FOCUSED) && panel().is(ATSPI_STATE_ACTIVE); }));
    QVERIFY(type(uuid));
    QVERIFY2(waitFor([&] { return field.text() == uuid; }), qPrintable(field.text()));
    QVERIFY(waitFor([&] { return start.is(ATSPI_STATE_ENABLED); }));

    // The gear brings the dashboard, hidden first.
    QVERIFY(handOver(QStringLiteral("toggle_dashboard")) == 0);
    QVERIFY(waitFor([&] { return !dashboard().is(ATSPI_STATE_SHOWING); }));
    QVERIFY(gear.act(QStringLiteral("Press")));
    QVERIFY(waitFor([&] { return dashboard().is(ATSPI_STATE_SHOWING); }));
}

// Each page opened from its tab; what is on it is named, with the role and
// the states drawn.
void TestScreenReader::everyPage()
{
    QVERIFY(m_signedIn);
    const QList<Node> tabs = dashboard().find(ATSPI_ROLE_PAGE_TAB_LIST, QStringLiteral("Pages")).children();
    QStringList names;
    for (const Node &tab : tabs) {
        names << tab.name();
    }
    QCOMPARE(names, (QStringList{"Dashboard", "Account", "Settings", "Audio", "Shortcuts"}));

    // A control of each page that shows it is the one open.
    const QList<std::tuple<QString, AtspiRole, QString>> pages{
        {QStringLiteral("Dashboard"), ATSPI_ROLE_TEXT, QStringLiteral("API base URL")},
        {QStringLiteral("Account"), ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("Sign out")},
        {QStringLiteral("Settings"), ATSPI_ROLE_PAGE_TAB_LIST, QStringLiteral("Theme")},
        {QStringLiteral("Audio"), ATSPI_ROLE_COMBO_BOX, QStringLiteral("Input")},
        {QStringLiteral("Shortcuts"), ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("Reset to Defaults")},
    };
    for (const auto &[page, role, control] : pages) {
        QVERIFY2(openPage(page), qPrintable(page));
        QVERIFY2(waitFor([&] { return dashboard().find(role, control).is(ATSPI_STATE_SHOWING); }),
                 qPrintable(page));
        for (const Node &tab :
             dashboard().find(ATSPI_ROLE_PAGE_TAB_LIST, QStringLiteral("Pages")).children()) {
            QCOMPARE(tab.is(ATSPI_STATE_SELECTED), tab.name() == page);
        }
        QVERIFY2(
            unnamedUnder(dashboard()).isEmpty(),
            qPrintable(page + QStringLiteral(": ") + unnamedUnder(dashboard()).join(QStringLiteral(", "))));
    }

    // The settings page: its picker's segments are tabs, the chosen one
    // selected; its toggles are check boxes as drawn.
    QVERIFY(openPage(QStringLiteral("Settings")));
    const Node theme = dashboard().find(ATSPI_ROLE_PAGE_TAB_LIST, QStringLiteral("Theme"));
    QStringList segments;
    for (const Node &segment : theme.children()) {
        segments << toldOf(segment);
    }
    QCOMPARE(segments, (QStringList{"Light, enabled, not selected", "Dark, enabled, not selected",
                                    "System, enabled, selected"}));
    QCOMPARE(toldOf(dashboard().find(ATSPI_ROLE_CHECK_BOX, QStringLiteral("Content Protection"))),
             QStringLiteral("Content Protection, enabled, checked"));
    QCOMPARE(toldOf(dashboard().find(ATSPI_ROLE_CHECK_BOX, QStringLiteral("Always on Top"))),
             QStringLiteral("Always on Top, enabled, not checked"));
    QVERIFY(dashboard().find(ATSPI_ROLE_SLIDER, QStringLiteral("Transparency")));

    // Every window of the program, shown or not, and what is in it.
    QCOMPARE(unnamedUnder(application()), QStringList());
}

// The eleven switches, each named by its shortcut and on as drawn; one
// switched off through the reader says so.
void TestScreenReader::shortcutSwitches()
{
    QVERIFY(m_signedIn);
    QVERIFY(openPage(QStringLiteral("Shortcuts")));
    QStringList expected;
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        expected << displayName(action) + QStringLiteral(", enabled, checked");
    }
    QStringList told;
    for (const Node &toggle : dashboard().all(ATSPI_ROLE_CHECK_BOX)) {
        told << toldOf(toggle);
    }
    QCOMPARE(told, expected);

    const Node cursor = dashboard().find(ATSPI_ROLE_PAGE_TAB_LIST, QStringLiteral("Cursor"));
    QCOMPARE(cursor.children().size(), 3);
    QCOMPARE(toldOf(cursor.children().constFirst()), QStringLiteral("Default, enabled, selected"));

    // Switched off by the reader's toggle; the command below carries this
    // one out all the same.
    const QString title = displayName(ShortcutAction::toggleWindow);
    QVERIFY(dashboard().find(ATSPI_ROLE_CHECK_BOX, title).act(QStringLiteral("Toggle")));
    QVERIFY(waitFor([&] {
        return toldOf(dashboard().find(ATSPI_ROLE_CHECK_BOX, title)) ==
               title + QStringLiteral(", enabled, not checked");
    }));
}

// The input menu of the audio page walked from the keyboard: opened with an
// arrow, walked, closed with Escape (the keyboard back on its button), a
// device chosen with Return, and closed when its window is left.
void TestScreenReader::deviceMenuByKeys()
{
    QVERIFY(m_signedIn);
    QVERIFY(openPage(QStringLiteral("Audio")));
    const auto box = [&] { return dashboard().find(ATSPI_ROLE_COMBO_BOX, QStringLiteral("Input")); };
    const auto menu = [&] { return dashboard().find(ATSPI_ROLE_LIST, QStringLiteral("Input")); };
    const auto walked = [&] {
        for (const Node &entry : menu().all(ATSPI_ROLE_LIST_ITEM)) {
            if (entry.is(ATSPI_STATE_FOCUSED)) {
                return entry.name();
            }
        }
        return QString();
    };
    QCOMPARE(box().description(), QStringLiteral("Default"));
    QVERIFY(box().act(QStringLiteral("SetFocus")));
    QVERIFY(waitFor([&] { return box().is(ATSPI_STATE_FOCUSED) && dashboard().is(ATSPI_STATE_ACTIVE); }));

    QVERIFY(press(keyDown));
    QVERIFY(waitFor([&] { return menu().is(ATSPI_STATE_SHOWING); }));
    QStringList entries;
    for (const Node &entry : menu().all(ATSPI_ROLE_LIST_ITEM)) {
        entries << entry.name();
    }
    QVERIFY2(entries.size() >= 2, qPrintable(entries.join(QStringLiteral(", "))));
    QCOMPARE(entries.constFirst(), QStringLiteral("Default"));
    QVERIFY(!entries.contains(QString()));
    QCOMPARE(unnamedUnder(dashboard()), QStringList());
    QCOMPARE(toldOf(menu().all(ATSPI_ROLE_LIST_ITEM).constFirst()),
             QStringLiteral("Default, enabled, selected"));
    QVERIFY(waitFor([&] { return walked() == entries.at(0); }));
    QVERIFY(press(keyDown));
    QVERIFY(waitFor([&] { return walked() == entries.at(1); }));
    QVERIFY(press(keyUp));
    QVERIFY(waitFor([&] { return walked() == entries.at(0); }));
    QVERIFY(press(keyDown));
    QVERIFY(waitFor([&] { return walked() == entries.at(1); }));
    QVERIFY(press(keyEscape));
    QVERIFY(waitFor([&] { return !menu(); }));
    QVERIFY(waitFor([&] { return box().is(ATSPI_STATE_FOCUSED); }));
    QCOMPARE(box().description(), QStringLiteral("Default"));

    // Space opens it; Return chooses.
    QVERIFY(press(keySpace));
    QVERIFY(waitFor([&] { return walked() == entries.at(0); }));
    QVERIFY(press(keyDown));
    QVERIFY(waitFor([&] { return walked() == entries.at(1); }));
    QVERIFY(press(keyReturn));
    QVERIFY(waitFor([&] { return !menu(); }));
    QVERIFY(waitFor([&] { return box().description() == entries.at(1); }));
    QVERIFY(box().is(ATSPI_STATE_FOCUSED));

    // Left open, it closes once another window has the keyboard.
    QVERIFY(press(keyReturn));
    QVERIFY(waitFor([&] { return walked() == entries.at(1); }));
    QVERIFY(panel().find(ATSPI_ROLE_TEXT, QStringLiteral("Interview ID")).act(QStringLiteral("SetFocus")));
    QVERIFY(waitFor([&] { return panel().is(ATSPI_STATE_ACTIVE); }));
    QVERIFY(waitFor([&] { return !menu(); }));
    QCOMPARE(box().description(), entries.at(1));
}

void TestScreenReader::shortcutCommand_data()
{
    QTest::addColumn<QString>("action");
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        QTest::newRow(qPrintable(rawValue(action))) << rawValue(action);
    }
}

// Each action handed to the running program by the command, from a shell
// without a display, is carried out: what the reader (or the X server, or
// the program's log) shows changes as its key would change it.
void TestScreenReader::shortcutCommand()
{
    QFETCH(QString, action);
    QVERIFY(m_signedIn);
    const QByteArray taken = "[App] Shortcut action from another start: " + action.toUtf8();
    const qsizetype takenBefore = m_program->output().count(taken);
    const auto handedOver = [&](int times) {
        return m_program->waitForOutput(taken) &&
               waitFor([&] { return m_program->output().count(taken) >= takenBefore + times; });
    };
    QVERIFY(waitFor([&] { return panel().is(ATSPI_STATE_SHOWING); }));
    QVERIFY(waitFor([&] { return dashboard().is(ATSPI_STATE_SHOWING); }));

    // What the log says of system audio and the manual send, so far.
    const QByteArray ignoredStop = "[Interview] manual: sendManualStop ignored";
    const qsizetype startsBefore = m_program->output().count("[Audio] Starting capture...");
    const qsizetype stopsBefore = m_program->output().count(ignoredStop);
    const std::optional<ShortcutAction> which = fromRawValue<ShortcutAction>(action);
    QVERIFY(which);
    QByteArray said;
    QCOMPARE(handOver(action, &said), 0);
    QCOMPARE(said, QByteArray());
    QVERIFY(handedOver(1));
    switch (*which) {
    case ShortcutAction::toggleWindow:
        // Switched off on the shortcuts page above: carried out all the same.
        QVERIFY(waitFor([&] { return !panel().is(ATSPI_STATE_SHOWING); }));
        QCOMPARE(handOver(action), 0);
        QVERIFY(waitFor([&] { return panel().is(ATSPI_STATE_SHOWING); }));
        break;
    case ShortcutAction::toggleDashboard:
        QVERIFY(waitFor([&] { return !dashboard().is(ATSPI_STATE_SHOWING); }));
        QCOMPARE(handOver(action), 0);
        QVERIFY(waitFor([&] { return dashboard().is(ATSPI_STATE_SHOWING); }));
        break;
    case ShortcutAction::focusInput:
        QVERIFY(waitFor([&] {
            return panel().is(ATSPI_STATE_ACTIVE) &&
                   panel().find(ATSPI_ROLE_TEXT, QStringLiteral("Interview ID")).is(ATSPI_STATE_FOCUSED);
        }));
        break;
    case ShortcutAction::moveWindowUp:
    case ShortcutAction::moveWindowDown:
    case ShortcutAction::moveWindowLeft:
    case ShortcutAction::moveWindowRight: {
        const QPoint step = *which == ShortcutAction::moveWindowUp     ? QPoint(0, -12)
                            : *which == ShortcutAction::moveWindowDown ? QPoint(0, 12)
                            : *which == ShortcutAction::moveWindowLeft ? QPoint(-12, 0)
                                                                       : QPoint(12, 0);
        // Moved once by the first hand-over; a second one moves it again.
        const QPoint before = panel().extents().topLeft();
        QCOMPARE(handOver(action), 0);
        QVERIFY2(waitFor([&] { return panel().extents().topLeft() == before + step; }),
                 qPrintable(QStringLiteral("%1,%2").arg(panel().extents().x()).arg(panel().extents().y())));
        break;
    }
    case ShortcutAction::systemAudio:
        QVERIFY(
            waitFor([&] { return m_program->output().count("[Audio] Starting capture...") > startsBefore; }));
        QCOMPARE(handOver(action), 0);
        QVERIFY(handedOver(2));
        break;
    case ShortcutAction::audioRecording:
        QCOMPARE(handOver(action), 0);
        QVERIFY(handedOver(2));
        break;
    case ShortcutAction::screenshot: {
        // The region selection covers the screen, and Escape cancels it.
        QVERIFY(waitFor([&] { return visibleWindows() > 2; }));
        QVERIFY(press(keyEscape));
        QVERIFY(waitFor([&] { return visibleWindows() == 2; }));
        break;
    }
    case ShortcutAction::manualSendStop:
        QVERIFY(waitFor([&] { return m_program->output().count(ignoredStop) > stopsBefore; }));
        break;
    }
}

QTEST_GUILESS_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
