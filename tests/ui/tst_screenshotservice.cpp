#include "Services/DatabaseService.h"
#include "Services/ScreenCaptureService.h"
#include "Services/UserDefaults.h"
#include "ViewModels/SettingsViewModel.h"
#include "fakes/FakeScreenGrabber.h"
#include "fakes/InMemoryKeychain.h"
#include "fakes/RecordingWindowSystem.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The service on fake displays and overlays, with real settings on files in
// a temporary folder.
struct CaptureFixture
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("com.kestro.vettora.conf"))};
    DatabaseService database{dir.filePath(QStringLiteral("data"))};
    InMemoryKeychain keychain;
    RecordingWindowSystem windows;
    FakeLoginItem loginItem;
    SettingsViewModel settings{database, keychain, defaults, windows, loginItem};
    FakeScreenGrabber grabber;
    FakeSelectionOverlays overlays;
    ScreenCaptureService service{grabber, overlays};
    QSignalSpy screenshots{&service, &ScreenCaptureService::screenshotCaptured};
    QSignalSpy selections{&service, &ScreenCaptureService::selectionCaptured};
    QSignalSpy cancels{&service, &ScreenCaptureService::captureCancelled};

    explicit CaptureFixture(ScreenshotMode mode)
    {
        ScreenshotConfig config = settings.screenshotConfig();
        config.mode = mode;
        settings.setScreenshotConfig(config);
        service.setScreenshotMode([this] { return settings.screenshotConfig().mode; });
    }

    // Lets the capture that was started run.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestScreenshotService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void autoModeCapturesTheFirstDisplay();
    void autoModeFailures_data();
    void autoModeFailures();
    void manualModeOpensOneOverlayPerScreen();
    void grabThatFailsOpensNothing();
    void slowGrabOpensOnceItArrives();
    void serviceGoneBeforeTheGrabEnds();
    void withoutSettingsTheRegionIsAsked();
    void noScreenOpensNothing();
    void selectionOnTheSecondScreen();
    void selectionThatGivesNothing_data();
    void selectionThatGivesNothing();
    void escapeClosesEveryOverlayOnce();
    void triggerAgainReplacesTheOverlays();
};

void TestScreenshotService::autoModeCapturesTheFirstDisplay()
{
    CaptureFixture f(ScreenshotMode::auto_);
    f.grabber.displays = {QSize(1440, 900), QSize(1920, 1080)};
    f.service.triggerScreenshot();
    // Nothing happens inside the shortcut's own call.
    QVERIFY(f.grabber.captures.isEmpty());

    QTRY_COMPARE(f.screenshots.count(), 1);
    QCOMPARE(f.screenshots.first().first().toByteArray(), f.grabber.png);
    QCOMPARE(f.grabber.captures.size(), 1);
    QCOMPARE(f.grabber.captures.first().displayIndex, 0);
    QCOMPARE(f.grabber.captures.first().source, QRectF(0, 0, 1440, 900));
    QCOMPARE(f.grabber.captures.first().pixelSize, QSize(1440, 900));
    QVERIFY(f.overlays.calls.isEmpty());
}

void TestScreenshotService::autoModeFailures_data()
{
    QTest::addColumn<QList<QSize>>("displays");
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QString>("grabError");
    QTest::addColumn<QString>("line");

    QTest::newRow("no display") << QList<QSize>() << QByteArray("png") << QString()
                                << "[ScreenCapture] Error: noDisplay";
    QTest::newRow("no PNG") << QList<QSize>{QSize(800, 600)} << QByteArray() << QString()
                            << "[ScreenCapture] Error: noDisplay";
    QTest::newRow("grab fails") << QList<QSize>{QSize(800, 600)} << QByteArray("png")
                                << "The screen could not be captured"
                                << "[ScreenCapture] Error: The screen could not be captured";
    QTest::newRow("portal refuses")
        << QList<QSize>{QSize(800, 600)} << QByteArray("png")
        << "The screen could not be captured: the screenshot was refused"
        << "[ScreenCapture] Error: The screen could not be captured: the screenshot was refused";
}

void TestScreenshotService::autoModeFailures()
{
    QFETCH(QList<QSize>, displays);
    QFETCH(QByteArray, png);
    QFETCH(QString, grabError);
    QFETCH(QString, line);

    CaptureFixture f(ScreenshotMode::auto_);
    f.grabber.displays = displays;
    f.grabber.png = png;
    if (!grabError.isEmpty()) {
        f.grabber.grabError = grabError;
    }
    StdoutCapture output;
    f.service.triggerScreenshot();
    QTRY_VERIFY(output.text().contains(line + u'\n'));
    QCOMPARE(output.text().count(QStringLiteral("[ScreenCapture]")), 1);
    QCOMPARE(f.screenshots.count(), 0);
}

void TestScreenshotService::manualModeOpensOneOverlayPerScreen()
{
    CaptureFixture f(ScreenshotMode::manual);
    f.grabber.displays = {QSize(1440, 900), QSize(1920, 1080)};
    f.overlays.screens = 2;
    f.service.triggerScreenshot();
    QCOMPARE(f.grabber.grabs, 1);
    QCOMPARE(f.overlays.calls, (QStringList{"create 0", "front 0", "create 1", "front 1"}));
    QCOMPARE(f.service.overlayWindows().size(), size_t(2));
    QCOMPARE(f.service.overlayWindows()[1]->screenIndex(), 1);
    // Each overlay shows its own screen's picture of that one grab.
    QCOMPARE(f.overlays.live.size(), 2);
    QVERIFY(f.overlays.live[0]->background && f.overlays.live[1]->background);
    QCOMPARE(f.overlays.live[0]->background->size(), QSize(1440, 900));
    QCOMPARE(f.overlays.live[1]->background->size(), QSize(1920, 1080));
    QVERIFY(f.grabber.captures.isEmpty());
}

void TestScreenshotService::grabThatFailsOpensNothing()
{
    CaptureFixture f(ScreenshotMode::manual);
    f.grabber.grabError =
        QStringLiteral("The screen could not be captured: the desktop portal did not answer within 30 s");
    f.overlays.screens = 2;
    StdoutCapture output;
    f.service.triggerScreenshot();
    QTRY_COMPARE(output.text(), QStringLiteral("[ScreenCapture] Error: The screen could not be captured: the "
                                               "desktop portal did not answer within 30 s\n"));
    QVERIFY(f.overlays.calls.isEmpty());
    QVERIFY(f.service.overlayWindows().empty());
    QCOMPARE(f.selections.count() + f.cancels.count() + f.screenshots.count(), 0);

    // The next press tries again.
    f.grabber.grabError.reset();
    f.service.triggerScreenshot();
    QCOMPARE(f.grabber.grabs, 2);
    QCOMPARE(f.service.overlayWindows().size(), size_t(2));
}

void TestScreenshotService::slowGrabOpensOnceItArrives()
{
    CaptureFixture f(ScreenshotMode::manual);
    f.grabber.delay = std::chrono::milliseconds(50);
    f.service.triggerScreenshot();
    QVERIFY(f.service.overlayWindows().empty());
    // A second press while the first grab runs starts no second one.
    f.service.triggerScreenshot();
    QTRY_COMPARE(f.service.overlayWindows().size(), size_t(1));
    QCOMPARE(f.grabber.grabs, 1);
    QCOMPARE(f.overlays.calls, (QStringList{"create 0", "front 0"}));
}

void TestScreenshotService::serviceGoneBeforeTheGrabEnds()
{
    FakeScreenGrabber grabber;
    grabber.delay = std::chrono::milliseconds(20);
    FakeSelectionOverlays overlays;
    auto service = std::make_unique<ScreenCaptureService>(grabber, overlays);
    service->startRegionSelection();
    service.reset();
    QTRY_COMPARE(grabber.finishedGrabs, 1);
    QCOMPARE(grabber.grabs, 1);
    QVERIFY(overlays.calls.isEmpty());
}

void TestScreenshotService::withoutSettingsTheRegionIsAsked()
{
    CaptureFixture f(ScreenshotMode::auto_);
    f.service.setScreenshotMode({});
    f.service.triggerScreenshot();
    QCOMPARE(f.service.overlayWindows().size(), size_t(1));
    f.settle();
    QCOMPARE(f.grabber.grabs, 1);
    QVERIFY(f.grabber.captures.isEmpty());
    QCOMPARE(f.screenshots.count(), 0);
}

void TestScreenshotService::noScreenOpensNothing()
{
    CaptureFixture f(ScreenshotMode::manual);
    f.overlays.screens = 0;
    f.service.startRegionSelection();
    QVERIFY(f.service.overlayWindows().empty());
    QVERIFY(f.overlays.calls.isEmpty());
    QCOMPARE(f.grabber.grabs, 0);
}

void TestScreenshotService::selectionOnTheSecondScreen()
{
    CaptureFixture f(ScreenshotMode::manual);
    f.grabber.displays = {QSize(1440, 900), QSize(1920, 1080)};
    f.overlays.screens = 2;
    f.service.startRegionSelection();
    SelectionOverlay &second = *f.service.overlayWindows()[1];
    second.onSelectionComplete(QRectF(10.5, 20, 6.9, 100.2), second.screenIndex());

    QTRY_COMPARE(f.selections.count(), 1);
    QCOMPARE(f.selections.first().first().toByteArray(), f.grabber.png);
    // Cut from the second screen's picture of the grab made when the
    // overlays opened; the screen is not grabbed again.
    QCOMPARE(f.grabber.grabs, 1);
    QCOMPARE(f.grabber.captures.size(), 1);
    QCOMPARE(f.grabber.captures.first().displayIndex, 1);
    QCOMPARE(f.grabber.captures.first().source, QRectF(10.5, 20, 6.9, 100.2));
    QCOMPARE(f.grabber.captures.first().pixelSize, QSize(12, 200));
    // Closed after the capture, and gone once the event loop has turned.
    QVERIFY(f.service.overlayWindows().empty());
    QCOMPARE(f.overlays.calls.mid(4), (QStringList{"out 0", "out 1"}));
    QTRY_VERIFY(f.overlays.live.isEmpty());
    QCOMPARE(f.screenshots.count() + f.cancels.count(), 0);
}

void TestScreenshotService::selectionThatGivesNothing_data()
{
    QTest::addColumn<int>("displays");
    QTest::addColumn<QByteArray>("png");

    // The grab had no picture of the second screen (it came later).
    QTest::newRow("screen without a picture") << 1 << QByteArray("png");
    QTest::newRow("no PNG") << 2 << QByteArray();
}

void TestScreenshotService::selectionThatGivesNothing()
{
    QFETCH(int, displays);
    QFETCH(QByteArray, png);

    CaptureFixture f(ScreenshotMode::manual);
    f.grabber.displays = QList<QSize>(displays, QSize(800, 600));
    f.grabber.png = png;
    f.overlays.screens = 2;
    f.service.startRegionSelection();
    QCOMPARE(f.service.overlayWindows().size(), size_t(2));
    StdoutCapture output;
    f.service.overlayWindows()[1]->onSelectionComplete(QRectF(0, 0, 50, 50), 1);

    QTRY_VERIFY(f.service.overlayWindows().empty());
    QCOMPARE(f.overlays.calls.mid(4), (QStringList{"out 0", "out 1"}));
    QCOMPARE(output.text(), QString());
    QCOMPARE(f.selections.count() + f.cancels.count(), 0);
}

void TestScreenshotService::escapeClosesEveryOverlayOnce()
{
    CaptureFixture f(ScreenshotMode::manual);
    f.overlays.screens = 2;
    f.service.startRegionSelection();
    f.service.overlayWindows()[0]->onCancel();

    QCOMPARE(f.cancels.count(), 1);
    QVERIFY(f.service.overlayWindows().empty());
    QCOMPARE(f.overlays.calls.mid(4), (QStringList{"out 0", "out 1"}));
    QTRY_VERIFY(f.overlays.live.isEmpty());
    QVERIFY(f.grabber.captures.isEmpty());
}

void TestScreenshotService::triggerAgainReplacesTheOverlays()
{
    CaptureFixture f(ScreenshotMode::manual);
    f.grabber.displays = {QSize(1440, 900), QSize(1920, 1080)};
    f.overlays.screens = 2;
    f.service.triggerScreenshot();
    f.service.triggerScreenshot();
    QCOMPARE(f.overlays.calls, (QStringList{"create 0", "front 0", "create 1", "front 1", "out 0", "out 1",
                                            "create 0", "front 0", "create 1", "front 1"}));
    QCOMPARE(f.service.overlayWindows().size(), size_t(2));
    QTRY_COMPARE(f.overlays.live.size(), 2);
    QVERIFY(f.overlays.live[0]->visible && f.overlays.live[1]->visible);
    QCOMPARE(f.cancels.count(), 0);
    // The screens were covered by the first set: the fresh one shows the
    // pictures of the first grab instead of grabbing the overlays.
    QCOMPARE(f.grabber.grabs, 1);
    QVERIFY(f.overlays.live[0]->background && f.overlays.live[1]->background);

    // A selection on the fresh set is cut from those pictures.
    f.service.overlayWindows()[0]->onSelectionComplete(QRectF(1, 2, 30, 40), 0);
    QCOMPARE(f.selections.count(), 1);
    QCOMPARE(f.grabber.captures.size(), 1);
    QCOMPARE(f.grabber.captures.first().displayIndex, 0);
}

QTEST_GUILESS_MAIN(TestScreenshotService)
#include "tst_screenshotservice.moc"
