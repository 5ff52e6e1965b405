#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of the test's own: a dbus-daemon on a socket in a
// temporary folder, with no services to start on demand, so that a test
// decides alone which names are on it. Connections are opened by name and
// closed with the bus.
class PrivateSessionBus
{
public:
    struct Options
    {
        // How long the daemon may take to start, and then to print its address.
        int startTimeoutMs = 5000;
        // The daemon is killed should the test itself end (a crash, a
        // timeout): one left behind would keep the test's run waiting.
        bool endWithTheTest = false;
    };

    PrivateSessionBus();
    explicit PrivateSessionBus(const Options &options);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    [[nodiscard]] bool isRunning() const { return !m_address.isEmpty(); }
    [[nodiscard]] QString address() const { return m_address; }
    // A new connection to the bus, as a separate program would have.
    [[nodiscard]] QDBusConnection connect(const QString &name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
