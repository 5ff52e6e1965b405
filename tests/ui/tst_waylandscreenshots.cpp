#include "Platform/Linux/PortalGlobalShortcuts.h"
#include "Platform/Linux/QtScreenGrabber.h"
#include "Platform/Linux/SessionScreenGrabber.h"
#include "Services/ScreenCaptureService.h"
#include "Windows/SelectionOverlayWindow.h"
#include "fakes/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <QTemporaryDir>

#include <cstdio>

namespace {

const QColor waylandColour(Qt::magenta);

// The Wayland program: one window of one colour, drawn by the compositor
// beside XWayland's windows, never through the X server.
class ColourWindow final : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), waylandColour);
    }
    void exposeEvent(QExposeEvent *event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed()) {
            std::puts("exposed");
            std::fflush(stdout);
        }
    }
};

int runWaylandWindow(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication application(argc, argv);
    ColourWindow window;
    window.resize(1280, 800);
    window.show();
    return QGuiApplication::exec();
}

void saveScreenshot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("KESTRO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

// What the compositor shows, Wayland and X windows alike.
QImage compositorScreen()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    QProcess grim;
    grim.start(QStringLiteral("grim"), {file});
    if (!grim.waitForFinished(10000) || grim.exitCode() != 0) {
        return {};
    }
    return QImage(file);
}

bool near(QColor seen, QColor expected)
{
    return std::abs(seen.red() - expected.red()) <= 3 && std::abs(seen.green() - expected.green()) <= 3 &&
           std::abs(seen.blue() - expected.blue()) <= 3;
}

QPoint centre()
{
    return QGuiApplication::primaryScreen()->geometry().center();
}

} // namespace

// One real run in a Wayland desktop (scripts/wayland-session: headless sway
// with XWayland and the desktop portal's wlroots backend): the program on
// XWayland, as it prefers to run, and a Wayland program's window filling the
// screen. The X server's grab cannot see that window; the screenshots, taken
// through the portal, hold its pixels.
class TestWaylandScreenshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void xGrabDoesNotSeeTheWaylandWindow();
    void fullScreenHoldsTheWaylandWindow();
    void regionIsSelectedOnThePortalsPicture();
    void thisPortalOffersNoGlobalShortcuts();

private:
    QProcess m_waylandProgram;
};

void TestWaylandScreenshots::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_waylandProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_waylandProgram.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--wayland-window")});
    QVERIFY(m_waylandProgram.waitForStarted(10000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += m_waylandProgram.readAllStandardOutput()).contains("exposed"), 20000);
    // On screen once the compositor has drawn it.
    QTRY_VERIFY_WITH_TIMEOUT(compositorScreen().pixelColor(centre()) == waylandColour, 20000);
}

void TestWaylandScreenshots::cleanupTestCase()
{
    m_waylandProgram.terminate();
    if (!m_waylandProgram.waitForFinished(5000)) {
        m_waylandProgram.kill();
        m_waylandProgram.waitForFinished(5000);
    }
}

void TestWaylandScreenshots::xGrabDoesNotSeeTheWaylandWindow()
{
    QtScreenGrabber x11;
    const TaskOutcome<ScreenPictures> outcome = runTask(x11.grabDisplays());
    QVERIFY(outcome.ok());
    const QImage &image = outcome.value->front()->image();
    saveScreenshot(image, QStringLiteral("wayland-x11-grab"));
    QVERIFY2(image.pixelColor(centre()) != waylandColour,
             "XWayland's grab shows the Wayland window: the portal would no longer be needed");
}

void TestWaylandScreenshots::fullScreenHoldsTheWaylandWindow()
{
    SessionScreenGrabber grabber;
    QVERIFY(grabber.usesPortal());
    SelectionOverlayWindowFactory overlays;
    ScreenCaptureService service(grabber, overlays);

    const TaskOutcome<QByteArray> outcome = runTask(service.captureFullScreen());
    QVERIFY(outcome.ok());
    const QImage image = QImage::fromData(*outcome.value, "PNG");
    saveScreenshot(image, QStringLiteral("wayland-full-screen"));
    QCOMPARE(image.size(), QGuiApplication::primaryScreen()->geometry().size());
    QCOMPARE(image.pixelColor(centre()), waylandColour);
    // The wlroots backend's file (its name is fixed) was read and removed.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/out.png")));
}

void TestWaylandScreenshots::regionIsSelectedOnThePortalsPicture()
{
    SessionScreenGrabber grabber;
    SelectionOverlayWindowFactory overlays;
    ScreenCaptureService service(grabber, overlays);
    QSignalSpy selections(&service, &ScreenCaptureService::selectionCaptured);

    service.startRegionSelection();
    QTRY_COMPARE_WITH_TIMEOUT(service.overlayWindows().size(), size_t(1), 20000);
    auto *overlay = dynamic_cast<SelectionOverlayWindow *>(service.overlayWindows().front().get());
    QVERIFY(overlay != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(overlay));
    QVERIFY(overlay->background() != nullptr);
    QCOMPARE(overlay->background()->image().pixelColor(centre()), waylandColour);

    const QPoint from = centre() - QPoint(100, 60);
    const QPoint to = centre() + QPoint(100, 60);
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(overlay, to);
    // What the user sees: the Wayland window, dimmed, and the selection
    // lighter within its frame.
    QTRY_VERIFY_WITH_TIMEOUT(near(compositorScreen().pixelColor(centre()), QColor(194, 51, 194)), 10000);
    const QImage seen = compositorScreen();
    saveScreenshot(seen, QStringLiteral("wayland-region-overlay"));
    QVERIFY(near(seen.pixelColor(centre() + QPoint(300, 200)), QColor(179, 0, 179)));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);

    QTRY_COMPARE(selections.count(), 1);
    const QImage region = QImage::fromData(selections.first().first().toByteArray(), "PNG");
    saveScreenshot(region, QStringLiteral("wayland-region"));
    QCOMPARE(region.size(), QSize(400, 240));
    QCOMPARE(region.pixelColor(200, 120), waylandColour);
    QVERIFY(service.overlayWindows().empty());
}

// The same real portal has no GlobalShortcuts backend (neither the wlroots
// nor the GTK one implements it): the bind ends at once, refused, and is not
// tried again.
void TestWaylandScreenshots::thisPortalOffersNoGlobalShortcuts()
{
    QVERIFY(SessionScreenGrabber::isWaylandSession());
    PortalGlobalShortcuts desktop(QDBusConnection::sessionBus());
    QSignalSpy finished(&desktop, &PortalGlobalShortcuts::bindFinished);
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression(QStringLiteral(
                             "^The desktop bound no global shortcuts: the desktop portal offers none")));
    desktop.bind({{QStringLiteral("toggle_window"), QStringLiteral("Show or hide the floating bar"),
                   QStringLiteral("CmdOrCtrl+\\")}});
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.front().value(0).toBool(), false);
    QVERIFY(desktop.session().isEmpty());
    desktop.bind({});
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--wayland-window") == 0) {
        return runWaylandWindow(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("KESTRO_WAYLAND_SESSION")) {
        std::puts("SKIP: not in a Wayland desktop (run it through scripts/wayland-session)");
        return 0;
    }
    // As the program runs in a Wayland session: on XWayland.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    TestWaylandScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_waylandscreenshots.moc"
