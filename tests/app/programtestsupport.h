#pragma once

// The real program started by path, as a user starts it, with a session bus
// and a keyring of the test's own.
#include "app/standinstestsupport.h"
#include "fakes/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <signal.h>
#include <sys/prctl.h>

namespace ProgramTest {

inline const QByteArray launched = "==== Kestro Vettora launched";

// A helper process ends with the test, should the test itself be ended (a
// crash, a timeout): one left behind would hold the test's output open and
// keep the run waiting for it.
inline void endWithTheTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A session bus and GNOME Keyring of this test's own, each stopped by its
// pid: the program keeps its sign-in there, between its runs.
class PrivateKeyring
{
public:
    PrivateKeyring()
    {
        if (!m_dir.isValid() || QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            return;
        }
        // A bus that starts nothing by itself: only what this test starts
        // runs on it.
        m_bus.emplace(PrivateSessionBus::Options{.startTimeoutMs = StandInTest::loadedMachineMs,
                                                 .endWithTheTest = true});
        if (!m_bus->isRunning()) {
            return;
        }
        endWithTheTest(m_keyring);
        address = m_bus->address();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets"),
                         QStringLiteral("--control-directory=") + m_dir.filePath(QStringLiteral("keyring"))});
        m_keyring.write("kestro-test");
        m_keyring.closeWriteChannel();
        QDBusConnection bus = m_bus->connect(QStringLiteral("kestro-privatekeyring"));
        ok = bus.isConnected() &&
             QTest::qWaitFor(
                 [&bus] {
                     return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
                 },
                 StandInTest::loadedMachineMs);
        QDBusConnection::disconnectFromBus(QStringLiteral("kestro-privatekeyring"));
    }

    ~PrivateKeyring()
    {
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            m_keyring.waitForFinished(5000);
        }
    }

    QString address;
    bool ok = false;

private:
    QTemporaryDir m_dir;
    std::optional<PrivateSessionBus> m_bus;
    QProcess m_keyring;
};

// One run of the program, its output merged.
class Program
{
public:
    Program(const QProcessEnvironment &environment, const QStringList &arguments,
            const QString &program = QStringLiteral(KESTRO_PROGRAM))
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Whatever started this test, the program meets the signals with
        // their default actions, as from a terminal or a session.
        m_process.setChildProcessModifier([] {
            for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
                std::signal(signal, SIG_DFL);
            }
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        m_process.start(program, arguments);
    }

    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    [[nodiscard]] QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

    [[nodiscard]] bool waitForOutput(const QByteArray &text, int timeoutMs = StandInTest::loadedMachineMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!output().contains(text)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
                return output().contains(text);
            }
            m_process.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
        return true;
    }

    [[nodiscard]] bool waitForEnd(int timeoutMs = StandInTest::loadedMachineMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            m_process.waitForFinished(50);
            QCoreApplication::processEvents();
        }
        (void)output();
        return m_process.state() == QProcess::NotRunning;
    }

    void signal(int number) const { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    [[nodiscard]] QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    [[nodiscard]] int exitCode() const { return m_process.exitCode(); }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }
    [[nodiscard]] bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace ProgramTest
