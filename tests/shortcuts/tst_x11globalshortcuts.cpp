#include "Platform/Linux/QtLocalKeyMonitor.h"
#include "Platform/Linux/X11GlobalKeyMonitor.h"
#include "Services/ShortcutService.h"
#include "Services/UserDefaults.h"
#include "fakes/RecordingShortcutDelegate.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray x11Display()
{
    return qgetenv("KESTRO_X11_DISPLAY");
}

// Runs xdotool with the arguments and gives its standard output.
QByteArray xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << "failed:" << process.readAllStandardError();
        return {};
    }
    return process.readAllStandardOutput().trimmed();
}

// A window of ours that records the key presses that reach it, modifier keys
// left out.
class CountingWindow final : public QRasterWindow
{
public:
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift) {
            pressed << event->key();
        }
    }
};

} // namespace

// The real monitors on an X server (Xvfb under scripts/test), with another X
// client, xev, that has the focus and prints every key it receives.
class TestX11GlobalShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void defaultBindingFromAnotherClientFiresOnce();
    void plainSpaceStillReachesTheOtherClient();
    void ownFocusedWindowFiresOnceAndWithholds();
    void moveRepeatOutlivesTheModifierRelease();

private:
    // Sends the keys and waits until the last action arrives; everything the
    // keys fired comes before it.
    void keysThenMarker(const QString &keys);
    void focusOtherClient();

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<QtLocalKeyMonitor> m_local;
    std::unique_ptr<X11GlobalKeyMonitor> m_global;
    std::unique_ptr<RecordingShortcutDelegate> m_delegate;
    std::unique_ptr<ShortcutService> m_service;
    QProcess m_otherClient;
    QByteArray m_otherClientOutput;
    QString m_otherWindow;
};

void TestX11GlobalShortcuts::initTestCase()
{
    if (x11Display().isEmpty()) {
        QSKIP("needs an X server: KESTRO_X11_DISPLAY is not set");
    }
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xev")).isEmpty(), "xev is missing");

    connect(&m_otherClient, &QProcess::readyReadStandardOutput, this,
            [this] { m_otherClientOutput += m_otherClient.readAllStandardOutput(); });
    m_otherClient.start(QStringLiteral("xev"),
                        {QStringLiteral("-name"), QStringLiteral("kestro-other-client"),
                         QStringLiteral("-event"), QStringLiteral("keyboard")});
    QVERIFY(m_otherClient.waitForStarted());
    m_otherWindow =
        QString::fromUtf8(xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                   QStringLiteral("--name"), QStringLiteral("kestro-other-client")})
                              .split('\n')
                              .first());
    QVERIFY(!m_otherWindow.isEmpty());
}

void TestX11GlobalShortcuts::init()
{
    m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("com.kestro.vettora.conf")));
    m_local = std::make_unique<QtLocalKeyMonitor>();
    m_global = std::make_unique<X11GlobalKeyMonitor>(x11Display());
    m_delegate = std::make_unique<RecordingShortcutDelegate>();
    m_service = std::make_unique<ShortcutService>(m_delegate.get(), *m_defaults, *m_global, *m_local);
    m_service->registerAll();
    focusOtherClient();
}

void TestX11GlobalShortcuts::cleanup()
{
    m_service.reset();
    m_delegate.reset();
    m_global.reset();
    m_local.reset();
    m_defaults.reset();
}

void TestX11GlobalShortcuts::cleanupTestCase()
{
    if (m_otherClient.state() != QProcess::NotRunning) {
        m_otherClient.kill();
        m_otherClient.waitForFinished();
    }
}

void TestX11GlobalShortcuts::focusOtherClient()
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_otherWindow});
}

void TestX11GlobalShortcuts::keysThenMarker(const QString &keys)
{
    const qsizetype markers = m_delegate->actions.count(ShortcutAction::systemAudio);
    QStringList arguments{QStringLiteral("key")};
    arguments << keys.split(u' ', Qt::SkipEmptyParts) << QStringLiteral("ctrl+shift+m");
    xdotool(arguments);
    QTRY_COMPARE(m_delegate->actions.count(ShortcutAction::systemAudio), markers + 1);
    QCOMPARE(m_delegate->actions.last(), ShortcutAction::systemAudio);
}

void TestX11GlobalShortcuts::defaultBindingFromAnotherClientFiresOnce()
{
    keysThenMarker(QStringLiteral("ctrl+shift+d"));
    QCOMPARE(m_delegate->actions, (QList{ShortcutAction::toggleDashboard, ShortcutAction::systemAudio}));

    // Super stands for Control, which "CmdOrCtrl" never means; Ctrl with
    // the backslash key is the window toggle.
    m_delegate->actions.clear();
    keysThenMarker(QStringLiteral("super+Up"));
    keysThenMarker(QStringLiteral("ctrl+backslash"));
    QCOMPARE(m_delegate->actions,
             (QList{ShortcutAction::systemAudio, ShortcutAction::toggleWindow, ShortcutAction::systemAudio}));
}

void TestX11GlobalShortcuts::plainSpaceStillReachesTheOtherClient()
{
    m_otherClientOutput.clear();
    keysThenMarker(QStringLiteral("space"));
    QCOMPARE(m_delegate->actions, (QList{ShortcutAction::manualSendStop, ShortcutAction::systemAudio}));
    // Nothing was grabbed: the client with the focus got the key as well.
    QTRY_VERIFY(m_otherClientOutput.contains("keysym 0x20, space"));
}

void TestX11GlobalShortcuts::ownFocusedWindowFiresOnceAndWithholds()
{
    CountingWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.winId())});
    QTRY_VERIFY(window.isActive());

    keysThenMarker(QStringLiteral("ctrl+shift+d space a"));
    QCOMPARE(m_delegate->actions, (QList{ShortcutAction::toggleDashboard, ShortcutAction::manualSendStop,
                                         ShortcutAction::systemAudio}));
    // The matched keys were withheld; the unmatched one reached the window.
    QCOMPARE(window.pressed, QList<int>{Qt::Key_A});
}

void TestX11GlobalShortcuts::moveRepeatOutlivesTheModifierRelease()
{
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    xdotool({QStringLiteral("keydown"), QStringLiteral("Up")});
    QTRY_VERIFY(m_delegate->actions.count(ShortcutAction::moveWindowUp) >= 3);

    // Letting go of Ctrl alone is no key release: the repeat goes on.
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    const qsizetype afterCtrl = m_delegate->actions.size();
    QTRY_VERIFY(m_delegate->actions.size() > afterCtrl + 2);

    xdotool({QStringLiteral("keyup"), QStringLiteral("Up")});
    keysThenMarker({});
    const qsizetype atMarker = m_delegate->actions.size();
    // Events after the marker would be moves from a repeat that did not stop:
    // a time for them, which must pass without one.
    QTest::qWait(100);
    QCOMPARE(m_delegate->actions.size(), atMarker);
}

int main(int argc, char *argv[])
{
    // The X server is given to this test alone; the others run offscreen.
    const QByteArray display = x11Display();
    if (!display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
    }
    QGuiApplication application(argc, argv);
    TestX11GlobalShortcuts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11globalshortcuts.moc"
