#include "Platform/Linux/PortalScreenGrabber.h"
#include "Platform/Linux/ScreenImage.h"
#include "Platform/Linux/SessionScreenGrabber.h"
#include "Utilities/LocalFileURI.h"
#include "fakes/FakeScreenshotPortal.h"
#include "fakes/PrivateSessionBus.h"
#include "fakes/TaskRunner.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(FakeScreenshotPortal::Answer)

namespace {

const QString failure = QStringLiteral("The screen could not be captured: ");

// Sets an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QString &value)
        : m_name(name)
        , m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value.toUtf8());
        }
    }
    ~ScopedEnvironment()
    {
        if (m_saved) {
            qputenv(m_name, *m_saved);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

// A picture with a colour in each quarter, to tell the parts apart.
QImage quarters(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    painter.fillRect(0, h, w, size.height() - h, Qt::blue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::yellow);
    return image;
}

} // namespace

// The screenshots of a Wayland session through the desktop portal, against a
// stand-in portal on a bus of the test's own; and the pictures cut from what
// it gives.
class TestScreenshotPortal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void silentPortalTimesOutAndIsClosed();
    void lateAnswerLeavesNoFile();
    void missingPortal();
    void desktopIsCutIntoTheScreens();
    void sessionChoosesTheGrabber_data();
    void sessionChoosesTheGrabber();
    void picturesAreCutInPoints_data();
    void picturesAreCutInPoints();
    void onlyLocalFilesAreRead_data();
    void onlyLocalFilesAreRead();

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
    QDBusConnection m_portalSide{QString()};
    QDBusConnection m_programSide{QString()};
};

void TestScreenshotPortal::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
    m_portalSide = m_bus->connect(QStringLiteral("portal"));
    m_programSide = m_bus->connect(QStringLiteral("program"));
    QVERIFY(m_portalSide.isConnected() && m_programSide.isConnected());
}

void TestScreenshotPortal::answers_data()
{
    using Answer = FakeScreenshotPortal::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("beforeReply");
    QTest::addColumn<bool>("offersScreenshot");
    QTest::addColumn<QString>("error");

    QTest::newRow("picture") << Answer::file << false << true << QString();
    // Listening starts before the call: a Response that overtakes the
    // call's reply is not lost.
    QTest::newRow("picture before the reply") << Answer::file << true << true << QString();
    QTest::newRow("refused by the user")
        << Answer::refuse << false << true << failure + "the screenshot was refused";
    QTest::newRow("portal failed") << Answer::fail << false << true
                                   << failure + "the desktop portal could not take the screenshot";
    QTest::newRow("call refused")
        << Answer::errorReply << false << true
        << failure + "the desktop portal refused the request (Screenshots are not allowed)";
    QTest::newRow("no screenshot backend") << Answer::file << false << false
                                           << failure + "the desktop portal offers no screenshots (No such "
                                                        "interface “org.freedesktop.portal.Screenshot”)";
    QTest::newRow("file missing") << Answer::missingFile << false << true
                                  << failure + "the desktop portal's file";
    QTest::newRow("not a local file")
        << Answer::remoteURI << false << true << failure + "the desktop portal gave no local file";
    QTest::newRow("no URI") << Answer::noURI << false << true
                            << failure + "the desktop portal gave no local file";
    QTest::newRow("a link") << Answer::symlink << false << true << failure + "the desktop portal's file";
}

void TestScreenshotPortal::answers()
{
    QFETCH(FakeScreenshotPortal::Answer, answer);
    QFETCH(bool, beforeReply);
    QFETCH(bool, offersScreenshot);
    QFETCH(QString, error);

    FakeScreenshotPortal portal(m_portalSide);
    QVERIFY(portal.isServing());
    portal.answer = answer;
    portal.answerBeforeReply = beforeReply;
    portal.offersScreenshot = offersScreenshot;
    portal.responseDelay = 10ms;
    PortalScreenGrabber grabber(m_programSide, 5s);

    const TaskOutcome<QImage> outcome = runTask(grabber.grabDesktop());
    if (error.isEmpty()) {
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value->size(), portal.picture.size());
        QCOMPARE(outcome.value->pixelColor(10, 10), QColor(Qt::magenta));
        // A background grab of the whole screen, asked on a path of its own.
        QCOMPARE(portal.requests.size(), 1);
        QCOMPARE(portal.requests.first().value("interactive"), QVariant(false));
        QVERIFY(portal.requests.first().value("handle_token").toString().startsWith("kestro"));
        // The user's screen does not stay behind on disk.
        QCOMPARE(portal.files.size(), 1);
        QVERIFY(!QFile::exists(portal.files.first()));
        QVERIFY(portal.closed.isEmpty());
        return;
    }
    QVERIFY(!outcome.ok());
    const std::optional<ScreenGrabError> thrown = outcome.errorAs<ScreenGrabError>();
    QVERIFY(thrown.has_value());
    QVERIFY2(QString::fromUtf8(thrown->what()).startsWith(error), thrown->what());
    // What was not read as the answer's own plain local file is left alone.
    for (const QString &file : std::as_const(portal.files)) {
        QVERIFY2(QFile::exists(file), qPrintable(file));
    }
    if (!portal.linkTarget.isEmpty()) {
        QVERIFY(QFile::exists(portal.linkTarget));
    }
}

void TestScreenshotPortal::silentPortalTimesOutAndIsClosed()
{
    FakeScreenshotPortal portal(m_portalSide);
    portal.answer = FakeScreenshotPortal::Answer::never;
    PortalScreenGrabber grabber(m_programSide, 300ms);

    const TaskOutcome<QImage> outcome = runTask(grabber.grabDesktop());
    QVERIFY(!outcome.ok());
    QCOMPARE(QString::fromUtf8(outcome.errorAs<ScreenGrabError>()->what()),
             failure + "the desktop portal did not answer within 300 ms");
    // The request is taken down, so that nothing it showed stays up.
    QTRY_COMPARE(portal.closed.size(), 1);
    QCOMPARE(portal.closed.first().section(u'/', -1),
             portal.requests.first().value("handle_token").toString());

    // The next request is a new one, and is answered.
    portal.answer = FakeScreenshotPortal::Answer::file;
    const TaskOutcome<QImage> next = runTask(grabber.grabDesktop());
    QVERIFY(next.ok());
    QCOMPARE(portal.requests.size(), 2);
    QVERIFY(portal.requests[0].value("handle_token") != portal.requests[1].value("handle_token"));

    // Nor does another grabber on the same connection reuse a request's path.
    PortalScreenGrabber another(m_programSide, 5s);
    QVERIFY(runTask(another.grabDesktop()).ok());
    QCOMPARE(portal.requests.size(), 3);
    QVERIFY(portal.requests[2].value("handle_token") != portal.requests[0].value("handle_token"));
    QVERIFY(portal.requests[2].value("handle_token") != portal.requests[1].value("handle_token"));
}

void TestScreenshotPortal::lateAnswerLeavesNoFile()
{
    FakeScreenshotPortal portal(m_portalSide);
    portal.responseDelay = 600ms;
    PortalScreenGrabber grabber(m_programSide, 200ms);

    const TaskOutcome<QImage> outcome = runTask(grabber.grabDesktop());
    QVERIFY(!outcome.ok());
    QCOMPARE(QString::fromUtf8(outcome.errorAs<ScreenGrabError>()->what()),
             failure + "the desktop portal did not answer within 200 ms");
    // The portal answers after all, with the user's screen in a file: it
    // is not left behind.
    QTRY_COMPARE(portal.files.size(), 1);
    QTRY_VERIFY(!QFile::exists(portal.files.first()));
}

void TestScreenshotPortal::missingPortal()
{
    QVERIFY(!PortalScreenGrabber::isOnBus(m_programSide));
    PortalScreenGrabber grabber(m_programSide, 5s);
    const TaskOutcome<QImage> outcome = runTask(grabber.grabDesktop());
    QVERIFY(!outcome.ok());
    const QString text = QString::fromUtf8(outcome.errorAs<ScreenGrabError>()->what());
    QVERIFY2(text.startsWith(failure + "the desktop portal offers no screenshots ("), qPrintable(text));

    FakeScreenshotPortal portal(m_portalSide);
    QVERIFY(PortalScreenGrabber::isOnBus(m_programSide));

    // Without a bus at all.
    PortalScreenGrabber unconnected(QDBusConnection(QStringLiteral("nowhere")), 5s);
    QCOMPARE(QString::fromUtf8(runTask(unconnected.grabDesktop()).errorAs<ScreenGrabError>()->what()),
             failure + "there is no session bus for the desktop portal");
}

void TestScreenshotPortal::desktopIsCutIntoTheScreens()
{
    // The portal's picture spans the screens of the program: here the one
    // offscreen screen, taken at twice its points.
    const QSize points = QGuiApplication::primaryScreen()->geometry().size();
    FakeScreenshotPortal portal(m_portalSide);
    portal.picture = quarters(points * 2);
    PortalScreenGrabber grabber(m_programSide, 5s);

    const TaskOutcome<ScreenPictures> outcome = runTask(grabber.grabDisplays());
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.value->size(), size_t(1));
    const ScreenPicture &screen = *outcome.value->front();
    QCOMPARE(screen.size(), points);
    QCOMPARE(screen.image().size(), points * 2);
    // The bottom-right quarter in points, as the selection gives it.
    const QImage part = QImage::fromData(
        screen.png(QRectF(points.width() / 2 + 4, points.height() / 2 + 4, 10, 10), QSize(20, 20)), "PNG");
    QCOMPARE(part.size(), QSize(20, 20));
    QCOMPARE(part.pixelColor(10, 10), QColor(Qt::yellow));
}

void TestScreenshotPortal::sessionChoosesTheGrabber_data()
{
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<bool>("portal");
    QTest::addColumn<bool>("usesPortal");

    QTest::newRow("X11 session") << QString() << "x11" << true << false;
    QTest::newRow("Wayland display") << "wayland-0" << QString() << true << true;
    QTest::newRow("Wayland session type") << QString() << "wayland" << true << true;
    QTest::newRow("Wayland without a portal") << "wayland-0"
                                              << "wayland" << false << false;
    QTest::newRow("nothing said") << QString() << QString() << true << false;
}

void TestScreenshotPortal::sessionChoosesTheGrabber()
{
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, sessionType);
    QFETCH(bool, portal);
    QFETCH(bool, usesPortal);

    const ScopedEnvironment display("WAYLAND_DISPLAY", waylandDisplay);
    const ScopedEnvironment type("XDG_SESSION_TYPE", sessionType);
    std::unique_ptr<FakeScreenshotPortal> fake;
    if (portal) {
        fake = std::make_unique<FakeScreenshotPortal>(m_portalSide);
    }
    SessionScreenGrabber grabber(m_programSide, 5s);
    QCOMPARE(grabber.usesPortal(), usesPortal);

    // The portal's magenta, or the offscreen screen's own grab.
    const TaskOutcome<ScreenPictures> outcome = runTask(grabber.grabDisplays());
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.value->size(), size_t(1));
    const QImage &image = outcome.value->front()->image();
    QCOMPARE(image.pixelColor(5, 5) == QColor(Qt::magenta), usesPortal);
    QCOMPARE(fake ? fake->requests.size() : 0, usesPortal ? 1 : 0);
}

void TestScreenshotPortal::picturesAreCutInPoints_data()
{
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QSize>("desktopPixels");
    QTest::addColumn<int>("screen");
    QTest::addColumn<QRectF>("source");
    QTest::addColumn<QColor>("colour");

    // One screen: the quarters of the desktop are the screen's.
    const QList<QRect> one{QRect(0, 0, 100, 50)};
    QTest::newRow("one screen, top left")
        << one << QSize(100, 50) << 0 << QRectF(5, 5, 10, 10) << QColor(Qt::red);
    QTest::newRow("one screen at twice its points, bottom right")
        << one << QSize(200, 100) << 0 << QRectF(60, 30, 10, 10) << QColor(Qt::yellow);
    // Two screens side by side: each is one half of the desktop.
    const QList<QRect> two{QRect(0, 0, 100, 100), QRect(100, 0, 100, 100)};
    QTest::newRow("second of two, its top left")
        << two << QSize(200, 100) << 1 << QRectF(2, 2, 10, 10) << QColor(Qt::green);
    QTest::newRow("second of two at twice, its bottom left")
        << two << QSize(400, 200) << 1 << QRectF(2, 60, 10, 10) << QColor(Qt::yellow);
    // A screen left of the first one, at negative coordinates.
    const QList<QRect> left{QRect(0, 0, 100, 100), QRect(-100, 0, 100, 100)};
    QTest::newRow("screen at negative coordinates")
        << left << QSize(200, 100) << 1 << QRectF(2, 2, 10, 10) << QColor(Qt::red);
    QTest::newRow("first screen beside it")
        << left << QSize(200, 100) << 0 << QRectF(2, 2, 10, 10) << QColor(Qt::green);
}

void TestScreenshotPortal::picturesAreCutInPoints()
{
    QFETCH(QList<QRect>, screens);
    QFETCH(QSize, desktopPixels);
    QFETCH(int, screen);
    QFETCH(QRectF, source);
    QFETCH(QColor, colour);

    const ScreenPictures pictures = ScreenImage::splitDesktop(quarters(desktopPixels), screens);
    QCOMPARE(pictures.size(), size_t(screens.size()));
    const ScreenPicture &picture = *pictures.at(size_t(screen));
    QCOMPARE(picture.size(), screens.at(screen).size());
    const QSize pixels(2 * int(source.width()), 2 * int(source.height()));
    const QImage part = QImage::fromData(picture.png(source, pixels), "PNG");
    QCOMPARE(part.size(), pixels);
    QCOMPARE(part.pixelColor(0, 0), colour);
    QCOMPARE(part.pixelColor(pixels.width() - 1, pixels.height() - 1), colour);

    // Outside the screen there is nothing to cut.
    QVERIFY(picture.png(QRectF(QPointF(-50, -50), QSizeF(10, 10)), QSize(20, 20)).isEmpty());
}

void TestScreenshotPortal::onlyLocalFilesAreRead_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("path");

    QTest::newRow("plain") << "file:///tmp/out.png"
                           << "/tmp/out.png";
    QTest::newRow("encoded blanks") << "file:///home/a/Screenshot%20from%20today.png"
                                    << "/home/a/Screenshot from today.png";
    QTest::newRow("localhost") << "file://localhost/tmp/out.png"
                               << "/tmp/out.png";
    QTest::newRow("another host") << "file://elsewhere.example/tmp/out.png" << QString();
    QTest::newRow("another scheme") << "https://example.com/out.png" << QString();
    QTest::newRow("document portal path") << "file:///run/user/1000/doc/1a2b/out.png"
                                          << "/run/user/1000/doc/1a2b/out.png";
    QTest::newRow("relative") << "file:out.png" << QString();
    QTest::newRow("no scheme") << "/tmp/out.png" << QString();
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("NUL inside") << "file:///tmp/%00out.png" << QString();
}

void TestScreenshotPortal::onlyLocalFilesAreRead()
{
    QFETCH(QString, uri);
    QFETCH(QString, path);
    QCOMPARE(LocalFileURI::path(uri), path.isNull() ? std::nullopt : std::optional(path));
}

QTEST_MAIN(TestScreenshotPortal)
#include "tst_screenshotportal.moc"
