// The system-audio source against a sound server of the test's own, which it
// can take away: samples arrive as the sink plays, a server that ends stops
// the capture once, and no server is a clear error.
#include "Platform/Linux/PulseSystemAudioSource.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

class TestPulseSystemSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void deliversAndStopsOnceWhenTheServerEnds();
    void noServerIsAnError();

private:
    bool startServer();

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_server;
    QByteArray m_previousServer;
};

void TestPulseSystemSource::init()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
        QSKIP("pulseaudio is not installed");
    }
    m_previousServer = qgetenv("PULSE_SERVER");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPulseSystemSource::cleanup()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished();
    }
    if (m_previousServer.isNull()) {
        qunsetenv("PULSE_SERVER");
    } else {
        qputenv("PULSE_SERVER", m_previousServer);
    }
}

bool TestPulseSystemSource::startServer()
{
    const QString socket = m_dir->filePath(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir->path());
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir->path());
    // Off the session bus, where the suite's own sound server holds the name.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("--system=false"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--log-level=error"),
         QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
         QStringLiteral("--load=module-null-sink sink_name=speakers rate=48000")});
    if (!m_server.waitForStarted()) {
        return false;
    }
    qputenv("PULSE_SERVER", QByteArray("unix:") + socket.toUtf8());
    return QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000);
}

void TestPulseSystemSource::deliversAndStopsOnceWhenTheServerEnds()
{
    QVERIFY(startServer());
    PulseSystemAudioSource source;
    std::atomic<qint64> bytes{0};
    std::atomic<int> buffers{0};
    std::atomic<int> stops{0};
    std::atomic<bool> wellFormed{true};
    // The server may still be settling in; the first attempts may be refused.
    QVERIFY(QTest::qWaitFor(
        [&] {
            try {
                source.start(
                    48000,
                    [&](const AudioBuffer &buffer) {
                        // The monitor's own channels, whole frames of float.
                        if (!buffer.format || !buffer.format->isFloat || buffer.format->channels != 2 ||
                            buffer.byteLength % 8 != 0) {
                            wellFormed = false;
                        }
                        bytes += buffer.byteLength;
                        ++buffers;
                        return qsizetype(0);
                    },
                    [&] { ++stops; });
                return true;
            } catch (const AudioPlatformError &) {
                return false;
            }
        },
        10000));

    // The null sink's monitor delivers silence, in real time.
    QTRY_VERIFY_WITH_TIMEOUT(buffers > 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(bytes > 48000 * 4 / 4, 5000);
    QVERIFY(wellFormed);
    QCOMPARE(stops.load(), 0);

    m_server.kill();
    m_server.waitForFinished();
    QTRY_COMPARE(stops.load(), 1);
    const int after = buffers;
    // A time for buffers that must not come.
    QTest::qWait(200);
    QCOMPARE(buffers.load(), after);
    QCOMPARE(stops.load(), 1);
    source.stop();
    QCOMPARE(stops.load(), 1);
}

void TestPulseSystemSource::noServerIsAnError()
{
    qputenv("PULSE_SERVER", QByteArray("unix:") + m_dir->filePath(QStringLiteral("nothing-here")).toUtf8());
    PulseSystemAudioSource source;
    bool called = false;
    QVERIFY_THROWS_EXCEPTION(AudioPlatformError, source.start(
                                                     48000,
                                                     [&](const AudioBuffer &) {
                                                         called = true;
                                                         return qsizetype(0);
                                                     },
                                                     [&] { called = true; }));
    QVERIFY_THROWS_EXCEPTION(AudioPlatformError, source.probe());
    source.stop();
    QVERIFY(!called);
}

QTEST_GUILESS_MAIN(TestPulseSystemSource)
#include "tst_pulsesystemsource.moc"
