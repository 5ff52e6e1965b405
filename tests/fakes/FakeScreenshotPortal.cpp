#include "fakes/FakeScreenshotPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QTimer>
#include <QUrl>

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

FakeScreenshotPortal::FakeScreenshotPortal(QDBusConnection bus)
    : picture(64, 48, QImage::Format_RGB32)
    , m_bus(std::move(bus))
{
    picture.fill(Qt::magenta);
    m_serving = m_bus.registerVirtualObject(objectPath, this, QDBusConnection::SubPath) &&
                m_bus.registerService(service);
}

FakeScreenshotPortal::~FakeScreenshotPortal()
{
    m_bus.unregisterService(service);
    m_bus.unregisterObject(objectPath, QDBusConnection::UnregisterTree);
}

QString FakeScreenshotPortal::introspect(const QString &) const
{
    return {};
}

bool FakeScreenshotPortal::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        message.member() == QLatin1String("Get")) {
        const QVariantList arguments = message.arguments();
        if (!offersScreenshot || arguments.value(0).toString() != screenshotInterface) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                QStringLiteral("No such interface “%1”").arg(arguments.value(0).toString())));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(2)))));
        return true;
    }
    if (message.interface() == screenshotInterface && message.member() == QLatin1String("Screenshot") &&
        message.path() == objectPath && offersScreenshot) {
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
        requests << options;
        if (answer == Answer::errorReply) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                         QStringLiteral("Screenshots are not allowed")));
            return true;
        }
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = objectPath + QStringLiteral("/request/") + sender + u'/' +
                               options.value("handle_token").toString();
        const QString caller = message.service();
        if (answerBeforeReply) {
            respond(caller, handle);
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        if (!answerBeforeReply && answer != Answer::never) {
            QTimer::singleShot(responseDelay, this, [this, caller, handle] { respond(caller, handle); });
        }
        return true;
    }
    if (message.interface() == requestInterface && message.member() == QLatin1String("Close")) {
        closed << message.path();
        connection.send(message.createReply());
        return true;
    }
    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                             QStringLiteral("No such method")));
    return true;
}

void FakeScreenshotPortal::respond(const QString &caller, const QString &handle)
{
    if (answer == Answer::never) {
        return;
    }
    uint response = 0;
    QVariantMap results;
    const QString file = m_dir.filePath(QStringLiteral("Screenshot-%1.png").arg(++m_count));
    switch (answer) {
    case Answer::file:
        picture.save(file, "PNG");
        files << file;
        results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        break;
    case Answer::refuse:
        response = 1;
        break;
    case Answer::fail:
        response = 2;
        break;
    case Answer::missingFile:
        results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        break;
    case Answer::remoteURI:
        picture.save(file, "PNG");
        files << file;
        results.insert(QStringLiteral("uri"), QStringLiteral("file://elsewhere.example") + file);
        break;
    case Answer::noURI:
        break;
    case Answer::symlink:
        linkTarget = m_dir.filePath(QStringLiteral("kept-%1.png").arg(m_count));
        picture.save(linkTarget, "PNG");
        QFile::link(linkTarget, file);
        files << file;
        results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        break;
    case Answer::never:
    case Answer::errorReply:
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createTargetedSignal(caller, handle, requestInterface, QStringLiteral("Response"));
    signal << response << results;
    m_bus.send(signal);
}
