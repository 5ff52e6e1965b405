#include "Platform/Linux/PortalScreenGrabber.h"

#include "Platform/Linux/ScreenImage.h"
#include "Utilities/LocalFileURI.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

namespace {

using DesktopPortal::isPlainFile;
using DesktopPortal::remainingMilliseconds;
using DesktopPortal::responseCancelled;
using DesktopPortal::responseSuccess;
using DesktopPortal::timeoutText;
const QString &portalService = DesktopPortal::service;
const QString &portalPath = DesktopPortal::path;
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");

// How long an answer that came too late is still waited for, to remove its file.
constexpr std::chrono::minutes lateAnswerWindow{2};

[[noreturn]] void fail(const QString &why)
{
    throw ScreenGrabError(QStringLiteral("The screen could not be captured: ") + why);
}

QString uriOf(const QVariantMap &results)
{
    return results.value(QStringLiteral("uri")).toString();
}

// Reads the picture of the portal's answer and removes its file.
QImage readAndRemove(const QVariantMap &results)
{
    const std::optional<QString> local = LocalFileURI::path(uriOf(results));
    if (!local) {
        fail(QStringLiteral("the desktop portal gave no local file"));
    }
    const QString &path = *local;
    if (!isPlainFile(path)) {
        fail(QStringLiteral("the desktop portal's file %1 could not be read").arg(path));
    }
    QImageReader reader(path);
    const QImage image = reader.read();
    QFile::remove(path);
    if (image.isNull()) {
        fail(QStringLiteral("the desktop portal's file %1 could not be read (%2)")
                 .arg(path, reader.errorString()));
    }
    return image;
}

} // namespace

PortalScreenGrabber::PortalScreenGrabber(QDBusConnection bus, std::chrono::milliseconds timeout)
    : m_bus(std::move(bus))
    , m_timeout(timeout)
{}

bool PortalScreenGrabber::isOnBus(const QDBusConnection &bus)
{
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (daemon == nullptr) {
        return false;
    }
    if (daemon->isServiceRegistered(portalService)) {
        return true;
    }
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    return startable.isValid() && startable.value().contains(portalService);
}

QCoro::Task<ScreenPictures> PortalScreenGrabber::grabDisplays()
{
    QCoro::Task<QImage> grab = grabDesktop();
    const QImage desktop = co_await grab;
    QList<QRect> screens;
    const QList<QScreen *> all = QGuiApplication::screens();
    for (const QScreen *screen : all) {
        screens << screen->geometry();
    }
    co_return ScreenImage::splitDesktop(desktop, screens);
}

QCoro::Task<QImage> PortalScreenGrabber::grabDesktop()
{
    if (!m_bus.isConnected()) {
        fail(QStringLiteral("there is no session bus for the desktop portal"));
    }
    const QDeadlineTimer deadline(m_timeout);

    // Asking for the interface's version starts the portal when it is not
    // running yet, and tells whether it offers screenshots at all.
    QDBusMessage version = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    version << screenshotInterface << QStringLiteral("version");
    const QDBusPendingCall versionCall = m_bus.asyncCall(version, remainingMilliseconds(deadline));
    const QDBusMessage versionReply = co_await versionCall;
    if (versionReply.type() == QDBusMessage::ErrorMessage) {
        if (DesktopPortal::isNoReply(versionReply)) {
            fail(QStringLiteral("the desktop portal did not answer within ") + timeoutText(m_timeout));
        }
        fail(
            QStringLiteral("the desktop portal offers no screenshots (%1)").arg(versionReply.errorMessage()));
    }

    // Unique for the connection's life: the portal keeps a request's path
    // in use for a while after it has answered.
    static quint64 requests = 0;
    const QString token = QStringLiteral("kestro%1").arg(++requests);
    QDBusMessage screenshot = QDBusMessage::createMethodCall(portalService, portalPath, screenshotInterface,
                                                             QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), false);
    screenshot << QString() << options;
    // A request given up on keeps listening, to remove the file of an answer
    // that comes too late.
    QCoro::Task<PortalExchange> asking =
        DesktopPortal::exchange(m_bus, screenshot, token, deadline,
                                {.abandonTo = &m_abandoned, .lateAnswerWindow = lateAnswerWindow});
    const PortalExchange exchanged = co_await asking;
    if (exchanged.timedOut()) {
        fail(QStringLiteral("the desktop portal did not answer within ") + timeoutText(m_timeout));
    }
    if (exchanged.failed()) {
        fail(QStringLiteral("the desktop portal refused the request (%1)")
                 .arg(exchanged.reply.errorMessage()));
    }
    const std::pair<uint, QVariantMap> &answer = *exchanged.answer;
    if (answer.first == responseCancelled) {
        fail(QStringLiteral("the screenshot was refused"));
    }
    if (answer.first != responseSuccess) {
        fail(QStringLiteral("the desktop portal could not take the screenshot"));
    }
    co_return readAndRemove(answer.second);
}
