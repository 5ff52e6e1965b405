// What scripts/run gives the program on a machine without a desktop
// (scripts/desktop-services): on a bare machine (no display, no session bus,
// no sound server, no runtime folder) it starts its own X server, a session
// bus with an unlocked GNOME Keyring whose sign-in outlives the run, and a
// sound server with the system audio and a microphone, says so in one line,
// and stops them all again, leaving nothing in TMPDIR. Where a session has
// them, it starts nothing. What the program needs of them is checked by this
// test program itself, run under them with --probe: the display, the
// keychain and both captures, through the program's own platform classes.
#include "Platform/Linux/PulseMicrophoneSource.h"
#include "Platform/Linux/PulseSystemAudioSource.h"
#include "Platform/Linux/SecretServiceKeychain.h"
#include "testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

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
    const QString script = QStringLiteral(R"(
source "$1"
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/kestro-run.XXXXXX")
chmod 700 "$run_dir"
trap 'desktop_services_stop; rm -rf "$run_dir"' EXIT
desktop_services_start "$run_dir" "$2" || exit 1
echo "NOTE: $desktop_services_note"
echo "PIDS: ${desktop_services_pids[*]}"
shift 2
"$@"
)");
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
        for (int i = 0; i < 100 && !(systemAudio && microphone); ++i) {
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

} // namespace

class TestDesktopServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bareMachine();
    void desktopSession();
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
              QStringLiteral("paplay -d kestro_speakers")}) {
            QVERIFY2(note.captured(1).contains(part), qPrintable(note.captured(1)));
        }

        // Everything started is stopped again, and nothing is left in TMPDIR.
        const QRegularExpressionMatch pids =
            QRegularExpression(QStringLiteral("^PIDS: (.*)$"), QRegularExpression::MultilineOption)
                .match(output);
        QVERIFY(pids.hasMatch());
        const QStringList started = pids.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(started.size(), 5); // Xvfb, openbox, dbus-daemon, gnome-keyring-daemon, pulseaudio
        for (const QString &pid : started) {
            QVERIFY2(::kill(pid.toInt(), 0) != 0 && errno == ESRCH, qPrintable(pid));
        }
        // (The program's runtime folder without XDG_RUNTIME_DIR is Qt's,
        // runtime-<user>, shared by every start.)
        const QStringList left = TestSupport::contentOf(tmp);
        for (const QString &path : left) {
            QVERIFY2(path.startsWith(QStringLiteral("runtime-")), qPrintable(left.join(QLatin1Char(' '))));
        }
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

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--probe") == 0) {
        return probe(argc, argv, QString::fromLatin1(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestDesktopServices test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopservices.moc"
