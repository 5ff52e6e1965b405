// The real program's life on a user's machine: how it ends on a signal (idle
// and in the middle of an interview), what its command line says where no
// display is, what a second start says, and the modes of the files it keeps.
// It runs against the stand-ins in this test, with a session bus and a
// keyring of this test's own, where this test signs in first.
#include "Platform/Linux/SecretServiceKeychain.h"
#include "Services/ClerkAuthService.h"
#include "Services/ClerkClient.h"
#include "Services/ClerkConfig.h"
#include "Services/ClerkHTTPExecutor.h"
#include "Services/DevBrowserStorage.h"
#include "Services/LoopbackOriginExecutor.h"
#include "Utilities/AppIdentity.h"
#include "app/programtestsupport.h"
#include "app/standinstestsupport.h"
#include "fakes/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString uuid = QStringLiteral("3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6c");
const QString email = QStringLiteral("interviewer@kestro.example");

using ProgramTest::endWithTheTest;
using ProgramTest::launched;
using ProgramTest::PrivateKeyring;
using ProgramTest::Program;
using StandInTest::code;
using StandInTest::key;
using StandInTest::localURL;

mode_t modeOf(const QString &path)
{
    struct stat info
    {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

} // namespace

class TestProgramLife : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signals_data();
    void signals();
    void commandLineWithoutDisplay_data();
    void commandLineWithoutDisplay();
    void secondStart_data();
    void secondStart();
    void privateFiles();

private:
    [[nodiscard]] QProcessEnvironment environment(const QString &root) const;
    [[nodiscard]] QStringList standInOptions() const;
    // The program started against the stand-ins, launched and connected.
    [[nodiscard]] std::unique_ptr<Program> startConnected(const QProcessEnvironment &environment);

    StandInTest::StandIns m_standIns;
    FakeBackend &m_backend = m_standIns.backend;
    std::unique_ptr<PrivateKeyring> m_keyring;
    QTemporaryDir m_home;
};

void TestProgramLife::initTestCase()
{
    QVERIFY(m_standIns.ok);

    m_keyring = std::make_unique<PrivateKeyring>();
    QVERIFY2(m_keyring->ok, "no private session bus with GNOME Keyring");
    // This process's keychain calls go to the same keyring: set before
    // libsecret first looks.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_keyring->address.toUtf8());

    // Signed in the way the program signs in against the stand-ins, into
    // the keychain it reads at its start.
    const ClerkConfig config(key());
    auto keychain = std::make_shared<SecretServiceKeychain>(AppIdentity::id() + QStringLiteral(".stand-in"));
    auto executor = std::make_shared<LoopbackOriginExecutor>(std::make_shared<URLSessionClerkExecutor>(),
                                                             config.frontendAPIURL(),
                                                             QUrl(localURL(m_standIns.identity.port())));
    auto client = std::make_shared<ClerkClient>(config, executor, DevBrowserStorage::keychain(keychain));
    ClerkAuthService auth(client, keychain);
    QVERIFY(runTask(auth.startSignIn(email)).ok());
    QVERIFY(runTask(auth.verifyCode(code)).ok());
    QVERIFY(auth.isSignedIn());
}

QProcessEnvironment TestProgramLife::environment(const QString &root) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = root + QStringLiteral("/home");
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_keyring->address);
    QDir().mkpath(home);
    QDir().mkpath(root + QStringLiteral("/run"));
    ::chmod(QFile::encodeName(root + QStringLiteral("/run")).constData(), 0700);
    return environment;
}

QStringList TestProgramLife::standInOptions() const
{
    return m_standIns.options();
}

std::unique_ptr<Program> TestProgramLife::startConnected(const QProcessEnvironment &environment)
{
    QSignalSpy confirmed(&m_backend, &FakeBackend::confirmationSent);
    auto program = std::make_unique<Program>(environment, standInOptions());
    if (!program->waitForOutput(launched)) {
        qWarning("%s", program->output().constData());
        return nullptr;
    }
    if (!confirmed.wait(StandInTest::loadedMachineMs) && confirmed.isEmpty()) {
        qWarning("not connected: %s", program->output().constData());
        return nullptr;
    }
    return program;
}

void TestProgramLife::signals_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("interview");
    for (const auto &[signal, name] :
         {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
        QTest::addRow("%s, idle", name) << signal << false;
        QTest::addRow("%s, in an interview", name) << signal << true;
    }
}

// kill, Ctrl-C in the terminal and the end of the session end the program
// the way its Quit does: status 0, the lock and the socket gone, the
// connection closed with a close frame, no interview operation on the way
// out, and the next start is a first start again.
void TestProgramLife::signals()
{
    QFETCH(int, signal);
    QFETCH(bool, interview);
    if (interview && qEnvironmentVariableIsEmpty("KESTRO_PULSEAUDIO")) {
        QSKIP("no sound server to capture from (scripts/test starts one)");
    }
    const QProcessEnvironment environment = this->environment(m_home.path());
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    const int connectionsBefore = m_backend.connectionCount();
    std::unique_ptr<Program> program = startConnected(environment);
    QVERIFY(program);
    QCOMPARE(QDir(runtime)
                 .entryList({AppIdentity::id() + QStringLiteral(".*")}, QDir::System | QDir::Files)
                 .size(),
             2);

    if (interview) {
        // As from a browser: a second start hands over the link.
        Program link(environment, {QStringLiteral("kestro://interview/") + uuid});
        QVERIFY(link.waitForEnd());
        QCOMPARE(link.exitCode(), 0);
        const qsizetype framesBefore = m_backend.binaryFrames().size();
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.binaryFrames().size() > framesBefore + 10,
                                 StandInTest::loadedMachineMs);
    }
    const qsizetype textsBefore = m_backend.textTypes().size();
    // The connections open at the signal: confirmed and not closed.
    QSet<int> open;
    for (const FakeBackend::Event &event : m_backend.events()) {
        if (event.connection > connectionsBefore && event.kind == FakeBackend::EventKind::confirmationSent) {
            open.insert(event.connection);
        } else if (event.kind == FakeBackend::EventKind::closed) {
            open.remove(event.connection);
        }
    }
    QVERIFY(!open.isEmpty());

    program->signal(signal);
    QVERIFY(program->waitForEnd());
    QVERIFY2(program->exitStatus() == QProcess::NormalExit, "ended by the signal itself");
    QCOMPARE(program->exitCode(), 0);
    const char *name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    QVERIFY2(program->output().contains(QByteArray("[App] Quitting on ") + name),
             program->output().constData());

    // Nothing of it stays in the runtime folder.
    QCOMPARE(QDir(runtime).entryList({AppIdentity::id() + QStringLiteral(".*")}, QDir::System | QDir::Files),
             QStringList());
    // The connection ended with the program's close frame ("going away"),
    // not by a dropped line.
    QTRY_COMPARE_WITH_TIMEOUT(m_backend.openConnectionCount(), 0, StandInTest::loadedMachineMs);
    for (const FakeBackend::Event &event : m_backend.events()) {
        if (event.kind == FakeBackend::EventKind::closed && open.contains(event.connection)) {
            QCOMPARE(event.closeCode, int(QWebSocketProtocol::CloseCodeGoingAway));
            open.remove(event.connection);
        }
    }
    QCOMPARE(open, QSet<int>());
    // The interview was not finished on the way out.
    QVERIFY(!m_backend.textTypes().mid(textsBefore).contains(QStringLiteral("end_interview")));

    // The next start is a first start, and ends the same way.
    std::unique_ptr<Program> next = startConnected(environment);
    QVERIFY(next);
    next->signal(SIGTERM);
    QVERIFY(next->waitForEnd());
    QCOMPARE(next->exitStatus(), QProcess::NormalExit);
    QCOMPARE(next->exitCode(), 0);
}

void TestProgramLife::commandLineWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringList{QStringLiteral("Usage: "),
                                         QStringLiteral("--stand-in-backend <url>"),
                                         QStringLiteral("A kestro://interview/<id> link to open.")};
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringList{QStringLiteral("Kestro Vettora " KESTRO_VERSION "\n")};
    QTest::newRow("a stand-in elsewhere")
        << QStringList{QStringLiteral("--stand-in-backend"), QStringLiteral("https://backend.example.org")}
        << 2
        << QStringList{QStringLiteral("The stand-in backend must be an http or https address on this machine "
                                      "(127.0.0.1, ::1 or localhost): https://backend.example.org")};
    QTest::newRow("an identity service elsewhere")
        << QStringList{QStringLiteral("--stand-in-identity"), QStringLiteral("ftp://127.0.0.1:9")} << 2
        << QStringList{
               QStringLiteral("The stand-in identity service must be an http or https address on this "
                              "machine (127.0.0.1, ::1 or localhost): ftp://127.0.0.1:9")};
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--fast")} << 2
                                       << QStringList{QStringLiteral("Unknown option 'fast'.")};
    QTest::newRow("a missing address")
        << QStringList{QStringLiteral("--stand-in-backend")} << 2
        << QStringList{QStringLiteral("Missing value after '--stand-in-backend'.")};
    // Qt's own options are known, with their values.
    QTest::newRow("a platform and the version")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}
        << 0 << QStringList{QStringLiteral("Kestro Vettora " KESTRO_VERSION "\n")};
    QTest::newRow("an unknown shortcut action")
        << QStringList{QStringLiteral("--shortcut"), QStringLiteral("quit")} << 2
        << QStringList{
               QStringLiteral("\"quit\" is not a shortcut action; nothing was handed to Kestro Vettora. "
                              "The actions: toggle_dashboard, toggle_window, focus_input, move_window_up, "
                              "move_window_down, move_window_left, move_window_right, system_audio, "
                              "audio_recording, screenshot, manual_send_stop.\n")};
    QTest::newRow("a shortcut and a link")
        << QStringList{QStringLiteral("--shortcut"), QStringLiteral("screenshot"),
                       QStringLiteral("kestro://interview/") + uuid}
        << 2 << QStringList{QStringLiteral("--shortcut takes one action and nothing else")};
    // It does not start the program.
    QTest::newRow("a shortcut with no program running")
        << QStringList{QStringLiteral("--shortcut"), QStringLiteral("toggle_window")} << 1
        << QStringList{QStringLiteral("Kestro Vettora is not running; --shortcut toggle_window was handed to "
                                      "nothing. Start Kestro Vettora first.\n")};
}

// Where no display is (a server, an ssh session), the command line still
// answers.
void TestProgramLife::commandLineWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, texts);
    QTemporaryDir root;
    QProcessEnvironment environment = this->environment(root.path());
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    Program program(environment, arguments);
    QVERIFY(program.waitForEnd());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, program.output().constData());
    QVERIFY2(program.exitCode() == status, program.output().constData());
    for (const QString &text : texts) {
        QVERIFY2(program.output().contains(text.toUtf8()), program.output().constData());
    }
    QVERIFY(!program.output().contains("display"));
    // Nothing of a running program was left behind.
    QCOMPARE(QDir(environment.value(QStringLiteral("XDG_RUNTIME_DIR")))
                 .entryList({AppIdentity::id() + QStringLiteral(".*")}, QDir::System | QDir::Files),
             QStringList());
}

void TestProgramLife::secondStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("a web link") << QStringList{QStringLiteral("https://evil.example/x")}
                                << QStringLiteral(
                                       "https://evil.example/x is not a kestro interview link "
                                       "(kestro://interview/<id>); nothing was handed to the running "
                                       "Kestro Vettora.\n");
    QTest::newRow("another kestro link")
        << QStringList{QStringLiteral("kestro://settings/") + uuid}
        << QStringLiteral("kestro://settings/") + uuid +
               QStringLiteral(" is not a kestro interview link "
                              "(kestro://interview/<id>); nothing was handed to the "
                              "running Kestro Vettora.\n");
    QTest::newRow("a stand-in option")
        << QStringList{QStringLiteral("--stand-in-backend"), QStringLiteral("http://127.0.0.1:9"),
                       QStringLiteral("kestro://interview/") + uuid}
        << QStringLiteral(
               "Kestro Vettora is already running; --stand-in-backend applies only to a first start. "
               "Quit the running program to start it with other services.\n");
    QTest::newRow("both stand-in options")
        << QStringList{QStringLiteral("--stand-in-identity"), QStringLiteral("http://127.0.0.1:9"),
                       QStringLiteral("--stand-in-backend"), QStringLiteral("http://127.0.0.1:9")}
        << QStringLiteral(
               "Kestro Vettora is already running; --stand-in-backend and --stand-in-identity apply only "
               "to a first start. Quit the running program to start it with other services.\n");
}

// A second start says what became of what it was given, and the running
// program is not handed what it would not take.
void TestProgramLife::secondStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir root;
    const QProcessEnvironment environment = this->environment(root.path());
    Program first(environment, standInOptions());
    QVERIFY(first.waitForOutput(launched));

    Program second(environment, arguments);
    QVERIFY(second.waitForEnd());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(second.output()), message);

    // A link that follows is taken: the first one still answers, and it was
    // handed nothing before. A later start needs no display, nor does a
    // shortcut's action handed over.
    QProcessEnvironment withoutDisplay = environment;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        withoutDisplay.remove(QString::fromLatin1(name));
    }
    Program third(withoutDisplay, {QStringLiteral("kestro://interview/") + uuid});
    QVERIFY(third.waitForEnd());
    QVERIFY2(third.exitCode() == 0, third.output().constData());
    QVERIFY(first.waitForOutput("[DeepLink] Received interview ID: " + uuid.toUtf8()));
    QCOMPARE(first.output().count("[DeepLink] Received"), 1);
    Program shortcut(withoutDisplay, {QStringLiteral("--shortcut"), QStringLiteral("toggle_dashboard")});
    QVERIFY(shortcut.waitForEnd());
    QVERIFY2(shortcut.exitCode() == 0, shortcut.output().constData());
    QCOMPARE(shortcut.output(), QByteArray());
    QVERIFY(first.waitForOutput("[App] Shortcut action from another start: toggle_dashboard"));
    first.signal(SIGTERM);
    QVERIFY(first.waitForEnd());
}

// What the program keeps (settings, chats with their journal) is the user's
// alone under the usual umask 022, when it makes the files and when it finds
// them readable by others.
void TestProgramLife::privateFiles()
{
    QTemporaryDir root;
    const QProcessEnvironment environment = this->environment(root.path());
    const QString home = environment.value(QStringLiteral("HOME"));
    const QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    const QString data =
        environment.value(QStringLiteral("XDG_DATA_HOME")) + QLatin1Char('/') + AppIdentity::id();
    const QString settings = config + QLatin1Char('/') + AppIdentity::id() + QStringLiteral(".conf");
    const QString database = data + QStringLiteral("/kestro.db");
    const mode_t previous = ::umask(022);
    const auto restoreUmask = qScopeGuard([previous] { ::umask(previous); });

    const auto check = [&](const char *when) {
        const QList<std::pair<QString, mode_t>> expected{
            {config, 0700},
            {home + QStringLiteral("/.local"), 0700},
            {home + QStringLiteral("/.local/share"), 0700},
            {data, 0700},
            {settings, 0600},
            {database, 0600},
            {database + QStringLiteral("-wal"), 0600},
            {database + QStringLiteral("-shm"), 0600},
        };
        for (const auto &[path, mode] : expected) {
            QVERIFY2(modeOf(path) == mode, qPrintable(QStringLiteral("%1: %2 is %3, not %4")
                                                          .arg(QLatin1String(when), path)
                                                          .arg(modeOf(path), 0, 8)
                                                          .arg(mode, 0, 8)));
        }
    };

    {
        // Connected, it has made every service and opened everything it keeps.
        std::unique_ptr<Program> program = startConnected(environment);
        QVERIFY(program);
        check("made");
        if (QTest::currentTestFailed()) {
            return;
        }
        program->signal(SIGTERM);
        QVERIFY(program->waitForEnd());
    }

    // As an earlier version, or a copy made by hand, would have left them.
    for (const QString &path : {data, config}) {
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
    }
    for (const QString &path : {settings, database}) {
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    }
    for (const QString &journal : {database + QStringLiteral("-wal"), database + QStringLiteral("-shm")}) {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(::chmod(QFile::encodeName(journal).constData(), 0644) == 0);
    }
    {
        std::unique_ptr<Program> program = startConnected(environment);
        QVERIFY(program);
        // The config folder is shared with other programs: the program
        // makes it 0700 when it is missing, and leaves it as it finds it.
        QCOMPARE(modeOf(config), mode_t(0755));
        QVERIFY(::chmod(QFile::encodeName(config).constData(), 0700) == 0);
        check("found");
        if (QTest::currentTestFailed()) {
            return;
        }
        program->signal(SIGTERM);
        QVERIFY(program->waitForEnd());
    }
}

QTEST_GUILESS_MAIN(TestProgramLife)
#include "tst_programlife.moc"
