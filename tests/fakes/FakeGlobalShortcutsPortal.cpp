#include "fakes/FakeGlobalShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPair>

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

using ShortcutList = QList<QPair<QString, QVariantMap>>;

QString senderPart(const QString &caller)
{
    QString sender = caller.mid(1);
    sender.replace(u'.', u'_');
    return sender;
}

QString pathText(const QVariant &value)
{
    return value.userType() == qMetaTypeId<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path()
                                                              : value.toString();
}

ShortcutList shortcutsOf(const QVariant &value)
{
    ShortcutList shortcuts;
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        value.value<QDBusArgument>() >> shortcuts;
    }
    return shortcuts;
}
} // namespace

FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    qDBusRegisterMetaType<ShortcutList::value_type>();
    qDBusRegisterMetaType<ShortcutList>();
    m_serving = m_bus.registerVirtualObject(objectPath, this, QDBusConnection::SubPath) &&
                m_bus.registerService(service);
}

FakeGlobalShortcutsPortal::~FakeGlobalShortcutsPortal()
{
    m_bus.unregisterService(service);
    m_bus.unregisterObject(objectPath, QDBusConnection::UnregisterTree);
}

QString FakeGlobalShortcutsPortal::introspect(const QString &) const
{
    return {};
}

bool FakeGlobalShortcutsPortal::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QVariantList arguments = message.arguments();
    const auto fail = [&](const QString &name, const QString &text) {
        connection.send(message.createErrorReply(name, text));
        return true;
    };
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        message.member() == QLatin1String("Get")) {
        if (!offersShortcuts || arguments.value(0).toString() != shortcutsInterface) {
            return fail(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                        QStringLiteral("No such interface “%1”").arg(arguments.value(0).toString()));
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        return true;
    }
    const bool onPortal = message.path() == objectPath && message.interface() == shortcutsInterface;
    if (onPortal && offersShortcuts && message.member() == QLatin1String("CreateSession")) {
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
        sessionRequests << options;
        m_caller = message.service();
        const QString sessionToken = options.value(QStringLiteral("session_handle_token")).toString();
        if (sessionToken.isEmpty()) {
            return fail(QStringLiteral("org.freedesktop.portal.Error.InvalidArgument"),
                        QStringLiteral("Missing token"));
        }
        if (sessionAnswer == Answer::errorReply) {
            return fail(QStringLiteral("org.freedesktop.portal.Error.NotAllowed"),
                        QStringLiteral("Not allowed"));
        }
        const QString handle = objectPath + QStringLiteral("/request/") + senderPart(m_caller) + u'/' +
                               options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        if (sessionAnswer == Answer::grant) {
            const QString session =
                objectPath + QStringLiteral("/session/") + senderPart(m_caller) + u'/' + sessionToken;
            sessions << session;
            // As 1.16 sends it: a string.
            respond(handle, 0, {{QStringLiteral("session_handle"), session}});
        } else if (sessionAnswer == Answer::refuse) {
            respond(handle, 2, {});
        }
        return true;
    }
    if (onPortal && offersShortcuts && message.member() == QLatin1String("BindShortcuts")) {
        Bind bind;
        bind.session = pathText(arguments.value(0));
        bind.options = qdbus_cast<QVariantMap>(arguments.value(3));
        const ShortcutList shortcuts = shortcutsOf(arguments.value(1));
        ShortcutList result;
        for (const auto &[id, properties] : shortcuts) {
            bind.ids << id;
            bind.descriptions << properties.value(QStringLiteral("description")).toString();
            const QString trigger = properties.value(QStringLiteral("preferred_trigger")).toString();
            bind.triggers << trigger;
            const QString given = granted.contains(id) ? granted.value(id) : trigger;
            result.append({id,
                           {{QStringLiteral("description"), properties.value(QStringLiteral("description"))},
                            {QStringLiteral("trigger_description"), given}}});
        }
        binds << bind;
        if (bindAnswer == Answer::errorReply) {
            return fail(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                        QStringLiteral("An application can only bind shortcuts once"));
        }
        const QString handle = objectPath + QStringLiteral("/request/") + senderPart(message.service()) +
                               u'/' + bind.options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        if (bindAnswer == Answer::grant) {
            respond(handle, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(result)}});
        } else if (bindAnswer == Answer::refuse) {
            respond(handle, 1, {});
        }
        return true;
    }
    if (message.member() == QLatin1String("Close") && message.interface() == sessionInterface) {
        closedSessions << message.path();
        connection.send(message.createReply());
        return true;
    }
    if (message.member() == QLatin1String("Close") && message.interface() == requestInterface) {
        closedRequests << message.path();
        connection.send(message.createReply());
        return true;
    }
    return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method"));
}

void FakeGlobalShortcutsPortal::respond(const QString &handle, uint response, const QVariantMap &results)
{
    QDBusMessage signal =
        QDBusMessage::createTargetedSignal(m_caller, handle, requestInterface, QStringLiteral("Response"));
    signal << response << results;
    m_bus.send(signal);
}

void FakeGlobalShortcutsPortal::activate(const QString &session, const QString &id)
{
    QDBusMessage signal = QDBusMessage::createTargetedSignal(m_caller, objectPath, shortcutsInterface,
                                                             QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1700000000000000ULL)
           << QVariantMap();
    m_bus.send(signal);
}

void FakeGlobalShortcutsPortal::changeTriggers(const QString &session,
                                               const QList<QPair<QString, QString>> &triggers)
{
    ShortcutList shortcuts;
    for (const auto &[id, trigger] : triggers) {
        shortcuts.append({id, {{QStringLiteral("trigger_description"), trigger}}});
    }
    QDBusMessage signal = QDBusMessage::createTargetedSignal(m_caller, objectPath, shortcutsInterface,
                                                             QStringLiteral("ShortcutsChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
    m_bus.send(signal);
}
