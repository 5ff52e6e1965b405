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
        service.setSettingsViewModel(&settings);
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
    QTest::addColumn<QString>("listingError");
    QTest::addColumn<QString>("captureError");
    QTest::addColumn<QString>("line");

    QTest::newRow("no display") << QList<QSize>() << QByteArray("png") << QString() << QString()
                                << "[ScreenCapture] Error: noDisplay";
    QTest::newRow("no PNG") << QList<QSize>{QSize(800, 600)} << QByteArray() << QString() << QString()
                            << "[ScreenCapture] Error: noDisplay";
    QTest::newRow("listing fails") << QList<QSize>{QSize(800, 600)} << QByteArray("png")
                                   << "The screens cannot be listed" << QString()
                                   << "[ScreenCapture] Error: The screens cannot be listed";
    QTest::newRow("capture fails") << QList<QSize>{QSize(800, 600)} << QByteArray("png") << QString()
                                   << "The screen could not be captured"
                                   << "[ScreenCapture] Error: The screen could not be captured";
}

void TestScreenshotService::autoModeFailures()
{
    QFETCH(QList<QSize>, displays);
    QFETCH(QByteArray, png);
    QFETCH(QString, listingError);
    QFETCH(QString, captureError);
    QFETCH(QString, line);

    CaptureFixture f(ScreenshotMode::auto_);
    f.grabber.displays = displays;
    f.grabber.png = png;
    if (!listingError.isEmpty()) {
        f.grabber.listingError = listingError;
    }
    if (!captureError.isEmpty()) {
        f.grabber.captureError = captureError;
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
    f.overlays.screens = 2;
    f.service.triggerScreenshot();
    QCOMPARE(f.overlays.calls, (QStringList{"create 0", "front 0", "create 1", "front 1"}));
    QCOMPARE(f.service.overlayWindows().size(), size_t(2));
    QCOMPARE(f.service.overlayWindows()[1]->screenIndex(), 1);
    QVERIFY(f.grabber.captures.isEmpty());
}

void TestScreenshotService::withoutSettingsTheRegionIsAsked()
{
    CaptureFixture f(ScreenshotMode::auto_);
    f.service.setSettingsViewModel(nullptr);
    f.service.triggerScreenshot();
    QCOMPARE(f.service.overlayWindows().size(), size_t(1));
    f.settle();
    QVERIFY(f.grabber.captures.isEmpty());
}

void TestScreenshotService::noScreenOpensNothing()
{
    CaptureFixture f(ScreenshotMode::manual);
    f.overlays.screens = 0;
    f.service.startRegionSelection();
    QVERIFY(f.service.overlayWindows().empty());
    QVERIFY(f.overlays.calls.isEmpty());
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
    QTest::addColumn<QString>("captureError");
    QTest::addColumn<QString>("line");

    QTest::newRow("display gone") << 1 << QByteArray("png") << QString() << QString();
    QTest::newRow("no PNG") << 2 << QByteArray() << QString() << QString();
    QTest::newRow("capture fails") << 2 << QByteArray("png") << "The screen could not be captured"
                                   << "[ScreenCapture] Error: The screen could not be captured\n";
}

void TestScreenshotService::selectionThatGivesNothing()
{
    QFETCH(int, displays);
    QFETCH(QByteArray, png);
    QFETCH(QString, captureError);
    QFETCH(QString, line);

    CaptureFixture f(ScreenshotMode::manual);
    f.grabber.displays = QList<QSize>(displays, QSize(800, 600));
    f.grabber.png = png;
    if (!captureError.isEmpty()) {
        f.grabber.captureError = captureError;
    }
    f.overlays.screens = 2;
    f.service.startRegionSelection();
    StdoutCapture output;
    f.service.overlayWindows()[1]->onSelectionComplete(QRectF(0, 0, 50, 50), 1);

    QTRY_VERIFY(f.service.overlayWindows().empty());
    QCOMPARE(f.overlays.calls.mid(4), (QStringList{"out 0", "out 1"}));
    QCOMPARE(output.text(), line);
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
    f.overlays.screens = 2;
    f.service.triggerScreenshot();
    f.service.triggerScreenshot();
    QCOMPARE(f.overlays.calls, (QStringList{"create 0", "front 0", "create 1", "front 1", "out 0", "out 1",
                                            "create 0", "front 0", "create 1", "front 1"}));
    QCOMPARE(f.service.overlayWindows().size(), size_t(2));
    QTRY_COMPARE(f.overlays.live.size(), 2);
    QVERIFY(f.overlays.live[0]->visible && f.overlays.live[1]->visible);
    QCOMPARE(f.cancels.count(), 0);
}

QTEST_GUILESS_MAIN(TestScreenshotService)
#include "tst_screenshotservice.moc"
