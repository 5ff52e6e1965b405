#include "Platform/Linux/QtScreenGrabber.h"
#include "Services/ScreenCaptureService.h"
#include "Windows/SelectionOverlayWindow.h"
#include "Windows/SelectionView.h"

#include <QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A window of one plain colour, for something known on the screen.
class ColourWindow final : public QRasterWindow
{
public:
    explicit ColourWindow(QColor colour = Qt::red, QRect geometry = QRect(100, 100, 50, 50))
        : m_colour(colour)
    {
        setFlags(Qt::FramelessWindowHint);
        setGeometry(geometry);
    }
    void setColour(QColor colour)
    {
        m_colour = colour;
        update();
    }
    // The colour of the last picture drawn.
    [[nodiscard]] QColor painted() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), m_colour);
        m_painted = m_colour;
    }

private:
    QColor m_colour;
    QColor m_painted;
};

// The X server's own picture of the screen: what the user sees.
QImage screenNow()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void saveScreenshot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("KESTRO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

// Real key presses through the X server, to whichever window has the focus.
bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

bool near(QColor seen, QColor expected)
{
    return std::abs(seen.red() - expected.red()) <= 3 && std::abs(seen.green() - expected.green()) <= 3 &&
           std::abs(seen.blue() - expected.blue()) <= 3;
}

} // namespace

// The drag logic of the selection view, and the real overlays and screen grabs
// on an X server (Xvfb under scripts/test).
class TestScreenshotSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drag_data();
    void drag();
    void dragNeedsAStart();
    void fullScreenIsAPngOfTheScreen();
    void overlayShowsTheScreenBeneathDimmed();
    void regionIsCutFromThePictureShown();
    void escapeCancelsWithoutAClick();
    void regionDragGivesTwiceItsPoints();
    void smallDragGivesNothingAndEscapeCancels();

private:
    struct Capture
    {
        QtScreenGrabber grabber;
        SelectionOverlayWindowFactory overlays;
        ScreenCaptureService service{grabber, overlays};
        QSignalSpy selections{&service, &ScreenCaptureService::selectionCaptured};
        QSignalSpy cancels{&service, &ScreenCaptureService::captureCancelled};

        // Opens the selection and gives the overlay of the first screen once
        // it is on screen.
        SelectionOverlayWindow *open()
        {
            service.startRegionSelection();
            if (service.overlayWindows().size() != 1) {
                return nullptr;
            }
            auto *window = dynamic_cast<SelectionOverlayWindow *>(service.overlayWindows().front().get());
            return window != nullptr && QTest::qWaitForWindowExposed(window) ? window : nullptr;
        }
    };
    static void dragOn(QWindow *window, QPoint from, QPoint to)
    {
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    }
};

void TestScreenshotSelection::drag_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<std::optional<QRectF>>("selection");

    QTest::newRow("6 x 6") << QPointF(10, 10) << QPointF(16, 16) << std::optional(QRectF(10, 10, 6, 6));
    QTest::newRow("towards the upper left")
        << QPointF(16, 16) << QPointF(10, 10) << std::optional(QRectF(10, 10, 6, 6));
    QTest::newRow("just over the limit")
        << QPointF(0, 0) << QPointF(5.5, 5.5) << std::optional(QRectF(0, 0, 5.5, 5.5));
    QTest::newRow("5 x 100") << QPointF(10, 10) << QPointF(15, 110) << std::optional<QRectF>();
    QTest::newRow("100 x 5") << QPointF(10, 10) << QPointF(110, 15) << std::optional<QRectF>();
    QTest::newRow("single click") << QPointF(10, 10) << QPointF(10, 10) << std::optional<QRectF>();
}

void TestScreenshotSelection::drag()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(std::optional<QRectF>, selection);

    SelectionView view(QRectF(0, 0, 1280, 800));
    QList<QRectF> completed;
    view.onComplete = [&](const QRectF &rect) { completed << rect; };

    QVERIFY(view.mouseDown(from));
    QCOMPARE(view.startPoint(), std::optional(from));
    QCOMPARE(view.currentRect(), std::optional<QRectF>());
    if (to != from) {
        QVERIFY(view.mouseDragged(to));
    }
    view.mouseUp();

    if (selection) {
        // Finished: the rectangle stays drawn until the overlays close.
        QCOMPARE(completed, QList{*selection});
        QCOMPARE(view.currentRect(), selection);
        QCOMPARE(view.startPoint(), std::optional(from));
    } else {
        QVERIFY(completed.isEmpty());
        QCOMPARE(view.currentRect(), std::optional<QRectF>());
        QCOMPARE(view.startPoint(), std::optional<QPointF>());
    }
}

void TestScreenshotSelection::dragNeedsAStart()
{
    SelectionView view(QRectF(0, 0, 100, 100));
    QVERIFY(!view.mouseDragged(QPointF(50, 50)));
    QCOMPARE(view.currentRect(), std::optional<QRectF>());
}

void TestScreenshotSelection::fullScreenIsAPngOfTheScreen()
{
    if (!onX11()) {
        QSKIP("needs an X server: KESTRO_X11_DISPLAY is not set");
    }
    ColourWindow marker;
    marker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&marker));

    Capture capture;
    const QByteArray png = QCoro::waitFor(capture.service.captureFullScreen());
    QVERIFY(png.startsWith("\x89PNG"));
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), QGuiApplication::primaryScreen()->geometry().size());
    QTRY_COMPARE(
        QImage::fromData(QCoro::waitFor(capture.service.captureFullScreen()), "PNG").pixelColor(120, 120),
        QColor(Qt::red));
}

void TestScreenshotSelection::overlayShowsTheScreenBeneathDimmed()
{
    if (!onX11()) {
        QSKIP("needs an X server: KESTRO_X11_DISPLAY is not set");
    }
    ColourWindow red;
    ColourWindow white(Qt::white, QRect(300, 100, 50, 50));
    red.show();
    white.show();
    QVERIFY(QTest::qWaitForWindowExposed(&red) && QTest::qWaitForWindowExposed(&white));
    QTRY_VERIFY(screenNow().pixelColor(120, 120) == QColor(Qt::red));

    Capture capture;
    SelectionOverlayWindow *overlay = capture.open();
    QVERIFY(overlay != nullptr);
    // No compositor here: only the picture can show what lies beneath. It
    // is dimmed by black at 0.3, and the screen stays recognisable.
    QTRY_VERIFY(near(screenNow().pixelColor(120, 120), QColor(179, 0, 0)));
    QVERIFY(near(screenNow().pixelColor(320, 120), QColor(179, 179, 179)));
    QVERIFY(overlay->background() != nullptr);
    QCOMPARE(overlay->background()->size(), QGuiApplication::primaryScreen()->geometry().size());

    // A drag draws its frame over the dimmed picture.
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(80, 80));
    QTest::mouseMove(overlay, QPoint(380, 200));
    QTRY_VERIFY(near(screenNow().pixelColor(80, 140), QColor(Qt::white)));
    saveScreenshot(screenNow(), QStringLiteral("screenshot-selection-overlay"));
    QTest::keyClick(overlay, Qt::Key_Escape);
    QCOMPARE(capture.cancels.count(), 1);
}

void TestScreenshotSelection::regionIsCutFromThePictureShown()
{
    if (!onX11()) {
        QSKIP("needs an X server: KESTRO_X11_DISPLAY is not set");
    }
    ColourWindow marker;
    marker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&marker));
    QTRY_VERIFY(screenNow().pixelColor(120, 120) == QColor(Qt::red));

    Capture capture;
    SelectionOverlayWindow *overlay = capture.open();
    QVERIFY(overlay != nullptr);
    // What lies beneath changes while the user selects; the user sees, and
    // gets, the screen as it was when the selection opened.
    marker.setColour(Qt::blue);
    QTRY_COMPARE(marker.painted(), QColor(Qt::blue));

    dragOn(overlay, QPoint(110, 110), QPoint(140, 140));
    QTRY_COMPARE(capture.selections.count(), 1);
    const QImage image = QImage::fromData(capture.selections.first().first().toByteArray(), "PNG");
    saveScreenshot(image, QStringLiteral("screenshot-selection-region"));
    QCOMPARE(image.size(), QSize(60, 60));
    // Neither dimmed nor framed: the picture itself.
    for (const QPoint point : {QPoint(0, 0), QPoint(30, 30), QPoint(59, 59)}) {
        QCOMPARE(image.pixelColor(point), QColor(Qt::red));
    }
}

void TestScreenshotSelection::escapeCancelsWithoutAClick()
{
    if (!onX11()) {
        QSKIP("needs an X server: KESTRO_X11_DISPLAY is not set");
    }
    // Another program has the keyboard when the shortcut opens the selection.
    ColourWindow other(Qt::darkGreen, QRect(400, 300, 200, 100));
    other.setFlags(Qt::Window);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")}));

    Capture capture;
    SelectionOverlayWindow *overlay = capture.open();
    QVERIFY(overlay != nullptr);
    QTRY_VERIFY2(overlay->isActive(), "the overlay did not get the keyboard");
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_COMPARE(capture.cancels.count(), 1);
    QVERIFY(capture.service.overlayWindows().empty());
    QCOMPARE(capture.selections.count(), 0);
}

void TestScreenshotSelection::regionDragGivesTwiceItsPoints()
{
    if (!onX11()) {
        QSKIP("needs an X server: KESTRO_X11_DISPLAY is not set");
    }
    Capture capture;
    SelectionOverlayWindow *overlay = capture.open();
    QVERIFY(overlay != nullptr);
    QCOMPARE(overlay->geometry(), QGuiApplication::primaryScreen()->geometry());
    const QPointer<SelectionOverlayWindow> watched(overlay);

    dragOn(overlay, QPoint(200, 150), QPoint(206, 156));
    QTRY_COMPARE(capture.selections.count(), 1);
    const QImage image = QImage::fromData(capture.selections.first().first().toByteArray(), "PNG");
    QCOMPARE(image.size(), QSize(12, 12));
    QVERIFY(capture.service.overlayWindows().empty());
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(capture.cancels.count(), 0);
}

void TestScreenshotSelection::smallDragGivesNothingAndEscapeCancels()
{
    if (!onX11()) {
        QSKIP("needs an X server: KESTRO_X11_DISPLAY is not set");
    }
    Capture capture;
    SelectionOverlayWindow *overlay = capture.open();
    QVERIFY(overlay != nullptr);
    const QPointer<SelectionOverlayWindow> watched(overlay);

    dragOn(overlay, QPoint(200, 150), QPoint(205, 155));
    QCOMPARE(overlay->selectionView().currentRect(), std::optional<QRectF>());
    QCOMPARE(capture.selections.count(), 0);
    QCOMPARE(capture.service.overlayWindows().size(), size_t(1));

    QTest::keyClick(overlay, Qt::Key_A);
    QCOMPARE(capture.cancels.count(), 0);
    QTest::keyClick(overlay, Qt::Key_Escape);
    QCOMPARE(capture.cancels.count(), 1);
    QVERIFY(capture.service.overlayWindows().empty());
    QVERIFY(watched.isNull() || !watched->isVisible());
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(capture.selections.count(), 0);
}

int main(int argc, char *argv[])
{
    // The X server is given to the tests that need one; the others run
    // offscreen. Where there is one with a window manager (no compositor:
    // openbox), that one, since it decides who gets the keys.
    QByteArray display = qgetenv("KESTRO_X11_WM_DISPLAY");
    if (display.isEmpty()) {
        display = qgetenv("KESTRO_X11_DISPLAY");
    }
    if (!display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
    }
    QGuiApplication application(argc, argv);
    TestScreenshotSelection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshotselection.moc"
