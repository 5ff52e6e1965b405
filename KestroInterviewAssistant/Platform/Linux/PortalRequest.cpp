#include "Platform/Linux/PortalRequest.h"

#include "Utilities/LocalFileURI.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

QString DesktopPortal::objectPath(const QDBusConnection &bus, const QString &kind, const QString &token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(u':')) {
        sender.remove(0, 1);
    }
    sender.replace(u'.', u'_');
    return path + u'/' + kind + u'/' + sender + u'/' + token;
}

bool DesktopPortal::isNoReply(const QDBusMessage &reply)
{
    return reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply");
}

int DesktopPortal::remainingMilliseconds(const QDeadlineTimer &deadline)
{
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max()));
}

QString DesktopPortal::timeoutText(std::chrono::milliseconds timeout)
{
    return timeout.count() % 1000 == 0 ? QStringLiteral("%1 s").arg(timeout.count() / 1000)
                                       : QStringLiteral("%1 ms").arg(timeout.count());
}

bool DesktopPortal::isPlainFile(const QString &path)
{
    const QFileInfo file(path);
    return !file.isSymLink() && file.isFile();
}

void PortalRequestListener::response(uint response, const QVariantMap &results)
{
    if (m_abandoned) {
        // The user's screen, arrived too late to be used: not left on disk.
        const std::optional<QString> file =
            LocalFileURI::path(results.value(QStringLiteral("uri")).toString());
        if (response == DesktopPortal::responseSuccess && file && DesktopPortal::isPlainFile(*file)) {
            QFile::remove(*file);
        }
        deleteLater();
        return;
    }
    if (!m_answer) {
        m_answer.emplace(response, results);
        Q_EMIT answered();
    }
}

void PortalRequestListener::abandon(QObject *parent, std::chrono::milliseconds window)
{
    setParent(parent);
    m_abandoned = true;
    QTimer::singleShot(window, this, &QObject::deleteLater);
}

namespace {

// The request path the call handed back; empty for none.
QString givenPath(const QDBusMessage &reply, bool asString)
{
    const QVariant value = reply.arguments().value(0);
    if (asString && value.userType() == QMetaType::QString) {
        return value.toString();
    }
    return qvariant_cast<QDBusObjectPath>(value).path();
}

} // namespace

QCoro::Task<PortalExchange> DesktopPortal::exchange(QDBusConnection bus, QDBusMessage call, QString token,
                                                    QDeadlineTimer deadline, PortalExchangeOptions options)
{
    PortalExchange result;
    QString request = objectPath(bus, QStringLiteral("request"), token);
    auto listener = std::make_unique<PortalRequestListener>();
    const auto listen = [&bus, &listener](const QString &at) {
        bus.connect(service, at, requestInterface, QStringLiteral("Response"), listener.get(),
                    SLOT(response(uint, QVariantMap)));
    };
    const auto abandon = [&listener, &options] {
        if (options.abandonTo != nullptr) {
            listener.release()->abandon(options.abandonTo, options.lateAnswerWindow);
        }
    };
    listen(request);
    const QDBusPendingCall pending = bus.asyncCall(call, remainingMilliseconds(deadline));
    result.reply = co_await pending;
    if (result.failed()) {
        if (isNoReply(result.reply)) {
            abandon();
        }
        co_return result;
    }
    const QString given = givenPath(result.reply, options.pathAsString);
    if (!given.isEmpty() && given != request) {
        // An older portal that makes paths of its own: the answer can only
        // be heard from now on.
        request = given;
        listen(request);
    }
    if (!listener->answer()) {
        auto answered = qCoro(listener.get(), &PortalRequestListener::answered,
                              std::chrono::milliseconds(remainingMilliseconds(deadline)));
        co_await answered;
    }
    result.answer = listener->answer();
    if (!result.answer) {
        // Takes down whatever the portal may still be showing for it.
        bus.send(QDBusMessage::createMethodCall(service, request, requestInterface, QStringLiteral("Close")));
        abandon();
    }
    co_return result;
}
