#include "Platform/Linux/PortalRequest.h"

#include "Utilities/LocalFileURI.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>

QString DesktopPortal::objectPath(const QDBusConnection &bus, const QString &kind, const QString &token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(u':')) {
        sender.remove(0, 1);
    }
    sender.replace(u'.', u'_');
    return path + u'/' + kind + u'/' + sender + u'/' + token;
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
