#include "Platform/Linux/PortalAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");
} // namespace

PortalAppearance::PortalAppearance(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
        QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
        read << group << key;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            const QDBusPendingReply<QVariant> reply = *call;
            if (!reply.isError()) {
                m_portalDark = darkFromPortalValue(reply.value());
                notify();
            }
            call->deleteLater();
        });
    }
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

bool PortalAppearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        notify();
    }
    return QObject::eventFilter(watched, event);
}

bool PortalAppearance::prefersDark() const
{
    if (m_portalDark) {
        return *m_portalDark;
    }
    // A dark window colour in the palette means a dark desktop theme.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

std::optional<bool> PortalAppearance::darkFromPortalValue(const QVariant &value)
{
    // Read() answers a variant inside a variant.
    QVariant inner = value;
    while (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>()) {
        inner = inner.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok || scheme == 0 || scheme > 2) {
        return std::nullopt;
    }
    return scheme == 1;
}

void PortalAppearance::settingChanged(const QString &changedGroup, const QString &changedKey,
                                      const QDBusVariant &value)
{
    if (changedGroup == group && changedKey == key) {
        m_portalDark = darkFromPortalValue(value.variant());
        notify();
    }
}

void PortalAppearance::notify()
{
    if (onChanged) {
        onChanged();
    }
}
