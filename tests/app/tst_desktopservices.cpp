// What scripts/run gives the program on a machine without a desktop
// (scripts/desktop-services): on a bare machine (no display, no session bus,
// no sound server, no runtime folder) it starts its own X server, a session
// bus with an unlocked GNOME Keyring whose sign-in outlives the run, a sound
// server with the system audio and a microphone, and a runtime folder, says
// so in one line, and stops them all again, leaving nothing in TMPDIR. Where
// a session has them, it starts nothing. What the program needs of them is
// checked by this test program itself, run under them with --probe: the
// display, the keychain and both captures, through the program's own
// platform classes.
//
// And scripts/run itself, as a newcomer meets it: under env -i in a terminal
// of its own (a pseudo-terminal), with the real program and stand-ins of this
// build, whose build it stands in for. Its first run says that it builds
// first and how far it is; --help and --version start nothing; Ctrl-C during
// an interview ends the program the way its Quit does, and then everything
// else, leaving nothing behind.
#include "Platform/Linux/PulseMicrophoneSource.h"
#include "Platform/Linux/PulseSystemAudioSource.h"
#include "Platform/Linux/SecretServiceKeychain.h"
#include "Services/ClerkAuthService.h"
#include "Services/ClerkClient.h"
#include "Services/ClerkConfig.h"
#include "Services/ClerkHTTPExecutor.h"
#include "Services/DevBrowserStorage.h"
#include "Services/LoopbackOriginExecutor.h"
#include "Utilities/AppIdentity.h"
#include "app/standinstestsupport.h"
#include "fakes/TaskRunner.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString probeService = QStringLiteral("com.kestro.vettora.desktop-services-test");

QString helper()
{
    return QStringLiteral(KESTRO_SOURCE_ROOT "/scripts/desktop-services");
}

// Runs the command under the services the helper starts, as scripts/run
// does, and prints what was started and by which pids.
QStringList underServices(const QStringList &command)
{
    const QString script = QStringLiteral(R"script(
source "$1"
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/kestro-run.XXXXXX")
chmod 700 "$run_dir"
trap 'desktop_services_stop; rm -rf "$run_dir"' EXIT
desktop_services_start "$run_dir" "$2" || exit 1
echo "NOTE: $desktop_services_note"
echo "PIDS: ${desktop_services_pids[*]}"
echo "RUNTIME: ${XDG_RUNTIME_DIR:-} $(stat -c %a "${XDG_RUNTIME_DIR:-/nonexistent}" 2>/dev/null)"
shift 2
"$@"
)script");
    return QStringList{QStringLiteral("-c"), script, QStringLiteral("desktop-services")} + command;
}

// The probe: what the program asks of the display, the keychain and the
// sound server. "save" stores a value in the keychain, "load" expects it.
int probe(int argc, char *argv[], const QString &step)
{
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !QGuiApplication::primaryScreen()) {
        std::printf("PROBE: no X display (%s)\n", qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    SecretServiceKeychain keychain(probeService);
    if (step == QLatin1String("save")) {
        keychain.save(QStringLiteral("probe"), QStringLiteral("kept"));
    }
    if (keychain.get(QStringLiteral("probe")) != QStringLiteral("kept")) {
        std::printf("PROBE: the keychain does not hold the value\n");
        return 1;
    }
    try {
        std::atomic<bool> systemAudio = false;
        std::atomic<bool> microphone = false;
        PulseSystemAudioSource system;
        system.start(
            48000,
            [&systemAudio](const AudioBuffer &) {
                systemAudio = true;
                return qsizetype(0);
            },
            [] {});
        PulseMicrophoneSource mic;
        const std::optional<AudioDevice> device = mic.defaultDevice();
        if (!device) {
            std::printf("PROBE: no microphone\n");
            return 1;
        }
        mic.start(
            *device,
            [&microphone](const AudioBuffer &) {
                microphone = true;
                return qsizetype(0);
            },
            [](MicrophoneSource::Ending) {}, [] {});
        // Both streams deliver, within a deadline that holds on a loaded
        // machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(systemAudio && microphone) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        mic.stop();
        system.stop();
        if (!systemAudio || !microphone) {
            std::printf("PROBE: no audio (system %d, microphone %d)\n", int(systemAudio), int(microphone));
            return 1;
        }
    } catch (const std::exception &error) {
        std::printf("PROBE: %s\n", error.what());
        return 1;
    }
    std::printf("PROBE OK\n");
    return 0;
}

// Signs in against stand-ins of its own, into the keychain that the program
// reads at its start against the stand-ins: the stand-ins that scripts/run
// starts later take the kept session back.
int signIn(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    StandInTest::StandIns standIns;
    if (!standIns.ok) {
        std::printf("SIGN-IN: the stand-ins did not start\n");
        return 1;
    }
    const ClerkConfig config(StandInTest::key());
    auto keychain = std::make_shared<SecretServiceKeychain>(AppIdentity::id() + QStringLiteral(".stand-in"));
    auto executor = std::make_shared<LoopbackOriginExecutor>(
        std::make_shared<URLSessionClerkExecutor>(), config.frontendAPIURL(),
        QUrl(StandInTest::localURL(standIns.identity.port())));
    auto client = std::make_shared<ClerkClient>(config, executor, DevBrowserStorage::keychain(keychain));
    ClerkAuthService auth(client, keychain);
    if (!runTask(auth.startSignIn(QStringLiteral("interviewer@kestro.example"))).ok() ||
        !runTask(auth.verifyCode(StandInTest::code)).ok() || !auth.isSignedIn()) {
        std::printf("SIGN-IN: refused\n");
        return 1;
    }
    std::printf("SIGNED IN\n");
    return 0;
}

const QString uuid = QStringLiteral("3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6c");

// The environment of env -i with HOME and the path to the programs (this
// test's own folder first, for the build's stand-in), and the sanitizers'
// options.
QProcessEnvironment bareEnvironment(const QString &home, const QString &tmp, const QString &path)
{
    QProcessEnvironment bare;
    bare.insert(QStringLiteral("PATH"), path);
    bare.insert(QStringLiteral("HOME"), home);
    bare.insert(QStringLiteral("TMPDIR"), tmp);
    for (const char *sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(sanitizer)) {
            bare.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        }
    }
    return bare;
}

// A command run in a pseudo-terminal of its own, as from a terminal window:
// the terminal is its session's controlling terminal, whose ^C is Ctrl-C.
// Whatever started this test, it meets the signals with their default
// actions.
class Terminal
{
public:
    Terminal(const QStringList &command, const QProcessEnvironment &environment, const QString &folder)
    {
        std::vector<QByteArray> arguments;
        for (const QString &argument : command) {
            arguments.push_back(QFile::encodeName(argument));
        }
        std::vector<QByteArray> variables;
        for (const QString &variable : environment.toStringList()) {
            variables.push_back(variable.toLocal8Bit());
        }
        const QByteArray directory = QFile::encodeName(folder);
        std::vector<char *> argv;
        for (QByteArray &argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (QByteArray &variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 160;
        m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) {
                std::signal(signal, SIG_DFL);
            }
            if (::chdir(directory.constData()) == 0) {
                ::execve(argv[0], argv.data(), envp.data());
            }
            ::_exit(127);
        }
        if (m_master >= 0) {
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }

    ~Terminal()
    {
        if (m_pid > 0 && !m_ended) {
            // A test that failed half-way: the script's own clean-up, then
            // whatever is still there.
            const QList<pid_t> left = descendants();
            ::kill(m_pid, SIGTERM);
            (void)waitForEnd(60000);
            for (const pid_t pid : left) {
                ::kill(pid, SIGKILL);
            }
            if (!m_ended) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_master >= 0) {
            ::close(m_master);
        }
    }

    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    [[nodiscard]] bool started() const { return m_pid > 0 && m_master >= 0; }
    [[nodiscard]] pid_t pid() const { return m_pid; }
    [[nodiscard]] const QByteArray &output() const { return m_output; }

    // Reads what the terminal shows for up to the time given.
    void pump(int timeoutMs)
    {
        pollfd watched{m_master, POLLIN, 0};
        if (::poll(&watched, 1, timeoutMs) <= 0) {
            return;
        }
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(m_master, buffer, sizeof buffer)) > 0) {
            m_output.append(buffer, count);
        }
    }

    [[nodiscard]] bool waitFor(const QByteArray &text, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_output.contains(text) && !deadline.hasExpired() && !ended()) {
            pump(50);
        }
        pump(0);
        return m_output.contains(text);
    }

    // Types on the terminal's keyboard: "\x03" is Ctrl-C.
    void type(const QByteArray &keys) const
    {
        (void)!::write(m_master, keys.constData(), size_t(keys.size()));
    }

    [[nodiscard]] bool waitForEnd(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!ended() && !deadline.hasExpired()) {
            pump(50);
        }
        pump(0);
        return m_ended;
    }

    // The exit status, or 128 + the signal that ended it.
    [[nodiscard]] int status() const
    {
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }

    [[nodiscard]] QList<pid_t> descendants() const;

private:
    bool ended()
    {
        if (!m_ended && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_ended = true;
        }
        return m_ended;
    }

    pid_t m_pid = -1;
    int m_master = -1;
    int m_status = 0;
    bool m_ended = false;
    QByteArray m_output;
};

// What /proc says of a process: its name, its parent, its session and its
// controlling terminal (0: none), and its state.
struct ProcessInfo
{
    pid_t pid = 0;
    QString name;
    pid_t parent = 0;
    pid_t session = 0;
    int terminal = 0;
    char state = '?';
};

std::optional<ProcessInfo> processInfo(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 5) {
        return std::nullopt;
    }
    // state ppid pgrp session tty_nr
    ProcessInfo info;
    info.pid = pid;
    info.name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    info.state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    info.parent = fields.at(1).toInt();
    info.session = fields.at(3).toInt();
    info.terminal = fields.at(4).toInt();
    return info;
}

// Gone, or a zombie that nobody waited for yet.
bool gone(pid_t pid)
{
    const std::optional<ProcessInfo> info = processInfo(pid);
    return !info || info->state == 'Z' || info->state == 'X';
}

QList<pid_t> Terminal::descendants() const
{
    QHash<pid_t, QList<pid_t>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (const std::optional<ProcessInfo> info = number ? processInfo(pid) : std::nullopt) {
            children[info->parent].append(pid);
        }
    }
    QList<pid_t> found;
    QList<pid_t> next{m_pid};
    while (!next.isEmpty()) {
        const pid_t parent = next.takeFirst();
        for (const pid_t child : children.value(parent)) {
            found.append(child);
            next.append(child);
        }
    }
    return found;
}

// A field of /proc/<pid>/status, such as the signal sets "SigIgn".
quint64 statusMask(pid_t pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
        }
    }
    return 0;
}

QProcessEnvironment environmentOf(pid_t pid)
{
    QProcessEnvironment environment;
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &variable : file.readAll().split('\0')) {
            const qsizetype equals = variable.indexOf('=');
            if (equals > 0) {
                environment.insert(QString::fromLocal8Bit(variable.left(equals)),
                                   QString::fromLocal8Bit(variable.mid(equals + 1)));
            }
        }
    }
    return environment;
}

// The lines as the terminal shows them: a carriage return goes back to the
// start of the line, whose text the next characters overwrite; trailing
// blanks and blank lines are not shown.
QStringList shownLines(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &raw : output.split('\n')) {
        QString line;
        qsizetype position = 0;
        for (const QChar character : QString::fromUtf8(raw)) {
            if (character == QLatin1Char('\r')) {
                position = 0;
            } else if (position < line.size()) {
                line[position++] = character;
            } else {
                line.append(character);
                ++position;
            }
        }
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

// A checkout as scripts/run finds it: its scripts (with scripts/lib, which
// they source), and the release build's program and stand-ins, which are
// this build's. Its build is a stand-in cmake on the path, whose build
// "makes" them (links to this build's) with two steps of progress the first
// time, and has nothing to do afterwards.
class Checkout
{
public:
    explicit Checkout(bool built)
    {
        const QString scripts = m_dir.filePath(QStringLiteral("scripts"));
        m_ok = QDir().mkpath(scripts) && QDir().mkpath(bin());
        for (const char *script : {"run", "desktop-services", "lib", "bootstrap"}) {
            m_ok = m_ok && QFile::link(QStringLiteral(KESTRO_SOURCE_ROOT "/scripts/") + QLatin1String(script),
                                       scripts + QLatin1Char('/') + QLatin1String(script));
        }
        const QString release = m_dir.filePath(QStringLiteral("build/release"));
        const QString program = QStringLiteral(KESTRO_PROGRAM);
        const QString made =
            QStringLiteral("mkdir -p '%1/KestroInterviewAssistant' '%1/standins'\n"
                           "ln -s '%2' '%1/KestroInterviewAssistant/kestro-vettora'\n"
                           "ln -s '%3' '%1/KestroInterviewAssistant/Info.json'\n"
                           "ln -s '%4' '%1/standins/kestro-standins'\n")
                .arg(release, program, QFileInfo(program).absolutePath() + QStringLiteral("/Info.json"),
                     QStringLiteral(KESTRO_STANDINS_PROGRAM));
        const QString cmake =
            QStringLiteral(
                "#!/bin/sh\n"
                "case \"$*\" in\n"
                "*--build*)\n"
                "  if [ -e '%1/standins/kestro-standins' ]; then echo 'ninja: no work to do.'; exit 0; fi\n"
                "  echo '[1/2] Building CXX object KestroInterviewAssistant/App/main.cpp.o'\n"
                "  sleep 0.2\n"
                "  echo '[2/2] Linking CXX executable KestroInterviewAssistant/kestro-vettora'\n"
                "%2"
                "  ;;\n"
                "*) echo '-- Configuring done' ;;\n"
                "esac\n")
                .arg(release, made);
        QFile file(bin() + QStringLiteral("/cmake"));
        m_ok = m_ok && file.open(QIODevice::WriteOnly) && file.write(cmake.toUtf8()) > 0 &&
               file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        file.close();
        if (m_ok && built) {
            QProcess make;
            make.start(QStringLiteral("sh"), {QStringLiteral("-c"), made});
            m_ok = make.waitForFinished(10000) && make.exitCode() == 0;
        }
    }

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] QString run() const { return m_dir.filePath(QStringLiteral("scripts/run")); }
    [[nodiscard]] QString bin() const { return m_dir.filePath(QStringLiteral("bin")); }
    [[nodiscard]] QString path() const { return bin() + QStringLiteral(":/usr/bin:/bin"); }
    [[nodiscard]] QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace

class TestDesktopServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bareMachine();
    void desktopSession();
    void firstRunAndCommandLine_data();
    void firstRunAndCommandLine();
    void quitDuringAnInterview_data();
    void quitDuringAnInterview();
};

void TestDesktopServices::bareMachine()
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(tmp));
    const QString keyring = home + QStringLiteral("/.local/share/com.kestro.vettora/keyring");
    // As env -i leaves it, with the path to the programs.
    QProcessEnvironment bare;
    bare.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    bare.insert(QStringLiteral("HOME"), home);
    bare.insert(QStringLiteral("TMPDIR"), tmp);
    for (const char *sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(sanitizer)) {
            bare.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        }
    }

    // Two runs: the second finds what the first kept in the keychain.
    for (const char *step : {"save", "load"}) {
        QProcess run;
        run.setProcessEnvironment(bare);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("bash"),
                  underServices({helper(), keyring, QCoreApplication::applicationFilePath(),
                                 QStringLiteral("--probe"), QString::fromLatin1(step)}));
        QVERIFY(run.waitForFinished(120000));
        const QString output = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("\nPROBE OK\n")), qPrintable(output));

        // One line says what was started, and how to look and to listen.
        const QRegularExpressionMatch note =
            QRegularExpression(QStringLiteral("^NOTE: (.*)$"), QRegularExpression::MultilineOption)
                .match(output);
        QVERIFY2(note.hasMatch(), qPrintable(output));
        for (const QString &part :
             {QStringLiteral("It started for itself what this machine lacks: a private X server (Xvfb) at :"),
              QStringLiteral("import -display :"),
              QStringLiteral("; a private D-Bus session with GNOME Keyring, which keeps the sign-in in ") +
                  keyring,
              QStringLiteral(
                  "; a private PulseAudio whose sink Kestro-Speakers is the system audio and whose "
                  "source Kestro-Microphone is the microphone"),
              QStringLiteral("paplay -d kestro_speakers"),
              QStringLiteral("; a runtime folder of its own, ") + tmp + QStringLiteral("/kestro-run."),
              QStringLiteral("(a second start that hands it a kestro://interview/<id> link runs with "
                             "XDG_RUNTIME_DIR=") +
                  tmp + QStringLiteral("/kestro-run.")}) {
            QVERIFY2(note.captured(1).contains(part), qPrintable(note.captured(1)));
        }

        // Everything started is stopped again, and nothing is left in TMPDIR.
        const QRegularExpressionMatch pids =
            QRegularExpression(QStringLiteral("^PIDS: (.*)$"), QRegularExpression::MultilineOption)
                .match(output);
        QVERIFY(pids.hasMatch());
        const QStringList started = pids.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(started.size(), 5); // Xvfb, openbox, dbus-daemon, gnome-keyring-daemon, pulseaudio
        // The runtime folder was the run's own, the user's alone.
        QVERIFY2(QRegularExpression(QStringLiteral("\nRUNTIME: ") + QRegularExpression::escape(tmp) +
                                    QStringLiteral("/kestro-run\\.\\w+/runtime 700\n"))
                     .match(output)
                     .hasMatch(),
                 qPrintable(output));
        for (const QString &pid : started) {
            QVERIFY2(::kill(pid.toInt(), 0) != 0 && errno == ESRCH, qPrintable(pid));
        }
        // Nor Qt's runtime folder of the user's every session, runtime-<user>:
        // the program's was the run's own.
        QCOMPARE(TestSupport::contentOf(tmp), QStringList());
        // In the home: the keyring and its password, the user's alone.
        const QStringList kept = TestSupport::contentOf(home);
        for (const QString &path : kept) {
            QVERIFY2(path.startsWith(QStringLiteral(".local")), qPrintable(kept.join(QLatin1Char(' '))));
        }
        QCOMPARE(QFile::permissions(keyring + QStringLiteral("/password")),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QVERIFY(QFile::exists(keyring + QStringLiteral("/keyrings/login.keyring")));
    }
}

// In a session with a display, a keyring and a sound server (the one
// scripts/test gives the tests), nothing is started and the session's own
// are used.
void TestDesktopServices::desktopSession()
{
    if (qEnvironmentVariableIsEmpty("KESTRO_SECRET_SERVICE") ||
        qEnvironmentVariableIsEmpty("KESTRO_PULSEAUDIO") ||
        qEnvironmentVariableIsEmpty("KESTRO_X11_DISPLAY")) {
        QSKIP("no session with a keyring, a sound server and a display (scripts/test starts them)");
    }
    QTemporaryDir root;
    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    session.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("KESTRO_X11_DISPLAY"));
    session.insert(QStringLiteral("TMPDIR"), root.path());
    QProcess run;
    run.setProcessEnvironment(session);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(
        QStringLiteral("bash"),
        underServices(
            {helper(), root.filePath(QStringLiteral("keyring")), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("echo \"BUS: $DBUS_SESSION_BUS_ADDRESS\"; echo \"PULSE: $PULSE_SERVER\"")}));
    QVERIFY(run.waitForFinished(60000));
    const QString output = QString::fromUtf8(run.readAll());
    QVERIFY2(run.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("NOTE: \nPIDS: \n")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("BUS: ") + qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") +
                             QLatin1Char('\n')),
             qPrintable(output));
    QVERIFY2(
        output.contains(QStringLiteral("PULSE: ") + qEnvironmentVariable("PULSE_SERVER") + QLatin1Char('\n')),
        qPrintable(output));
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("keyring"))));
}

void TestDesktopServices::firstRunAndCommandLine_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("in a terminal") << true;
    QTest::newRow("into a pipe") << false;
}

// The first run says on its first line that it builds first, and shows how
// far the build is; a later one prints nothing of the build. --version and
// --help are the program's answers alone: nothing is started for them.
void TestDesktopServices::firstRunAndCommandLine()
{
    QFETCH(bool, terminal);
    Checkout checkout(false);
    QVERIFY(checkout.ok());
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(tmp));
    const QProcessEnvironment bare = bareEnvironment(home, tmp, checkout.path());
    const auto run = [&](const QString &option) -> std::pair<int, QByteArray> {
        if (terminal) {
            Terminal shell({checkout.run(), option}, bare, checkout.folder());
            if (!shell.started() || !shell.waitForEnd(120000)) {
                return {-1, shell.output()};
            }
            return {shell.status(), shell.output()};
        }
        QProcess process;
        process.setProcessEnvironment(bare);
        process.setWorkingDirectory(checkout.folder());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(checkout.run(), {option});
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            return {-1, process.readAll()};
        }
        return {process.exitCode(), process.readAll()};
    };

    const auto [firstStatus, first] = run(QStringLiteral("--version"));
    QVERIFY2(firstStatus == 0, first.constData());
    const QStringList shown = shownLines(first);
    QVERIFY2(shown.size() >= 4, first.constData());
    QVERIFY2(
        shown.first().startsWith(QStringLiteral("scripts/run: the first run builds the program first, ")),
        first.constData());
    QVERIFY2(shown.first().contains(QStringLiteral(" minutes")), first.constData());
    // The build's progress: on a terminal in one line, rewritten; into a
    // pipe, a line at each tenth.
    QVERIFY2(first.contains(terminal ? "\rscripts/run: building: 50 % (1 of 2) Building CXX object"
                                     : "\nscripts/run: building: 50 % (1 of 2)\n"),
             first.constData());
    QVERIFY2(shown.at(shown.size() - 2).startsWith(QStringLiteral("scripts/run: built in ")),
             first.constData());
    QCOMPARE(shown.last(), QStringLiteral("Kestro Vettora " KESTRO_VERSION));
    QVERIFY2(!first.contains("It started for itself") && !first.contains("sign in as"), first.constData());
    QCOMPARE(TestSupport::contentOf(tmp), QStringList());

    // Built: nothing comes before the program's own answer.
    const auto [helpStatus, help] = run(QStringLiteral("--help"));
    QVERIFY2(helpStatus == 0, help.constData());
    QVERIFY2(shownLines(help).value(0).startsWith(QStringLiteral("Usage: ")), help.constData());
    QVERIFY2(help.contains("--stand-in-backend <url>"), help.constData());
    QVERIFY2(!help.contains("It started for itself") && !help.contains("sign in as"), help.constData());
    QCOMPARE(TestSupport::contentOf(tmp), QStringList());
    QCOMPARE(TestSupport::contentOf(home), QStringList());
}

void TestDesktopServices::quitDuringAnInterview_data()
{
    QTest::addColumn<bool>("ctrlC");
    // The session's own runtime folder, or none (scripts/run makes one).
    QTest::addColumn<bool>("runtime");
    QTest::newRow("Ctrl-C, no runtime folder") << true << false;
    QTest::newRow("Ctrl-C, the session's runtime folder") << true << true;
    QTest::newRow("kill -INT the program") << false << false;
}

// A newcomer's first interview on a bare machine: scripts/run under env -i
// in a terminal, signed in from an earlier run, an interview started through
// a kestro:// link and streaming. Ctrl-C reaches scripts/run alone (what it
// started has no terminal), which quits the program the way its Quit does
// and then stops everything; `kill -INT` on the program ends it the same
// way, and scripts/run with it. Nothing is left: no process, no database
// journal, no lock or socket in the runtime folder, nothing in TMPDIR.
void TestDesktopServices::quitDuringAnInterview()
{
    QFETCH(bool, ctrlC);
    QFETCH(bool, runtime);
    Checkout checkout(true);
    QVERIFY(checkout.ok());
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    const QString sessionRuntime = root.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(tmp) && QDir().mkpath(sessionRuntime));
    QVERIFY(::chmod(QFile::encodeName(sessionRuntime).constData(), 0700) == 0);
    const QString keyring = home + QStringLiteral("/.local/share/com.kestro.vettora/keyring");
    QProcessEnvironment bare = bareEnvironment(home, tmp, checkout.path());
    if (runtime) {
        bare.insert(QStringLiteral("XDG_RUNTIME_DIR"), sessionRuntime);
    }

    // Signed in by an earlier run: the session is in the run's keyring.
    {
        QProcess signIn;
        signIn.setProcessEnvironment(bare);
        signIn.setProcessChannelMode(QProcess::MergedChannels);
        signIn.start(QStringLiteral("bash"),
                     underServices({helper(), keyring, QCoreApplication::applicationFilePath(),
                                    QStringLiteral("--sign-in")}));
        QVERIFY(signIn.waitForFinished(120000));
        const QByteArray output = signIn.readAll();
        QVERIFY2(signIn.exitCode() == 0 && output.contains("\nSIGNED IN\n"), output.constData());
    }

    Terminal shell({checkout.run()}, bare, checkout.folder());
    QVERIFY(shell.started());
    QVERIFY2(shell.waitFor("[WS] Connected", 120000), shell.output().constData());
    // Its first lines: how to sign in, and what it started.
    const QStringList shown = shownLines(shell.output());
    QVERIFY2(shown.value(0).startsWith(
                 QStringLiteral("Kestro Vettora is running against local stand-in services: sign in as ")),
             shell.output().constData());
    QVERIFY2(shown.value(1).startsWith(QStringLiteral("It started for itself what this machine lacks: ")),
             shell.output().constData());

    // The program and everything else that scripts/run started.
    QList<pid_t> started = shell.descendants();
    pid_t program = 0;
    QStringList names;
    for (const pid_t pid : std::as_const(started)) {
        const std::optional<ProcessInfo> info = processInfo(pid);
        QVERIFY(info);
        names.append(info->name);
        if (info->name == QLatin1String("kestro-vettora")) {
            program = pid;
        }
        // None has the terminal, so none gets its signals.
        QVERIFY2(info->terminal == 0 && info->session != processInfo(shell.pid())->session,
                 qPrintable(info->name));
    }
    names.sort();
    for (const char *name : {"Xvfb", "openbox", "dbus-daemon", "gnome-keyring-d", "pulseaudio",
                             "kestro-standins", "tail", "kestro-vettora"}) {
        QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(QLatin1Char(' '))));
    }
    QVERIFY(program > 0);
    // The program meets SIGINT, SIGTERM and SIGHUP with its own handler:
    // none of them is ignored or blocked.
    const quint64 quitSignals = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
    QCOMPARE(statusMask(program, "SigIgn") & quitSignals, 0ULL);
    QCOMPARE(statusMask(program, "SigBlk") & quitSignals, 0ULL);
    QCOMPARE(statusMask(program, "SigCgt") & quitSignals, quitSignals);

    // Its runtime folder: the session's, or one of the run's own, 0700.
    const QProcessEnvironment programEnvironment = environmentOf(program);
    const QString folder = programEnvironment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime) {
        QCOMPARE(folder, sessionRuntime);
    } else {
        QVERIFY2(folder.startsWith(tmp + QStringLiteral("/kestro-run.")), qPrintable(folder));
        QCOMPARE(QFileInfo(folder).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QVERIFY2(shown.value(1).contains(QStringLiteral("a runtime folder of its own, ") + folder),
                 qPrintable(shown.value(1)));
    }
    const QStringList lockAndSocket{AppIdentity::id() + QStringLiteral(".*")};
    QCOMPARE(QDir(folder).entryList(lockAndSocket, QDir::System | QDir::Files).size(), 2);

    // The interview, from a link handed to the running program.
    {
        QProcess link;
        QProcessEnvironment linkEnvironment = programEnvironment;
        linkEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        link.setProcessEnvironment(linkEnvironment);
        link.setProcessChannelMode(QProcess::MergedChannels);
        link.start(QStringLiteral(KESTRO_PROGRAM), {QStringLiteral("kestro://interview/") + uuid});
        QDeadlineTimer deadline(60000);
        while (!link.waitForFinished(10) && link.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            shell.pump(50);
        }
        QVERIFY2(link.exitStatus() == QProcess::NormalExit && link.exitCode() == 0,
                 link.readAll().constData());
    }
    QVERIFY2(shell.waitFor(("[Backend] interview " + uuid + " running").toUtf8(), 60000),
             shell.output().constData());
    // Streaming: the stand-in's first assessment comes once audio flowed.
    QVERIFY2(shell.waitFor("[Backend] assessment 1 ", 60000), shell.output().constData());

    started = shell.descendants();
    if (ctrlC) {
        shell.type("\x03");
    } else {
        QVERIFY(::kill(program, SIGINT) == 0);
    }
    QVERIFY2(shell.waitForEnd(90000), shell.output().constData());
    QCOMPARE(shell.status(), ctrlC ? 130 : 0);
    const QByteArray output = shell.output();
    QVERIFY2(output.contains("[App] Quitting on SIGINT"), output.constData());
    QVERIFY2(!output.contains("X11 connection broke") && !output.contains("XDG_RUNTIME_DIR not set"),
             output.constData());

    // Nothing is left.
    QDeadlineTimer deadline(10000);
    for (const pid_t pid : std::as_const(started)) {
        while (!gone(pid) && !deadline.hasExpired()) {
            QTest::qWait(50);
        }
        QVERIFY2(gone(pid), qPrintable(processInfo(pid) ? processInfo(pid)->name : QString()));
    }
    QCOMPARE(TestSupport::contentOf(tmp), QStringList());
    if (runtime) {
        QCOMPARE(QDir(folder).entryList(lockAndSocket, QDir::System | QDir::Files), QStringList());
    }
    const QString data = home + QStringLiteral("/.local/share/com.kestro.vettora");
    QVERIFY(QFile::exists(data + QStringLiteral("/kestro.db")));
    for (const char *journal : {"-wal", "-shm"}) {
        QVERIFY2(!QFile::exists(data + QStringLiteral("/kestro.db") + QLatin1String(journal)), journal);
    }
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--probe") == 0) {
        return probe(argc, argv, QString::fromLatin1(argv[2]));
    }
    if (argc == 2 && qstrcmp(argv[1], "--sign-in") == 0) {
        return signIn(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestDesktopServices test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopservices.moc"
