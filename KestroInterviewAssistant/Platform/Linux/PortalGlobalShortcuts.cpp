#include "Platform/Linux/PortalGlobalShortcuts.h"

#include "Platform/Linux/PortalRequest.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QPair>
#include <QStringList>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>

namespace {

using DesktopPortal::remainingMilliseconds;
using DesktopPortal::timeoutText;
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The shortcuts of BindShortcuts: a(sa{sv}).
using PortalShortcutList = QList<QPair<QString, QVariantMap>>;

// An object path as the portal sends it: xdg-desktop-portal 1.16 answers
// CreateSession's "session_handle" as a string, though its interface says an
// object path.
QString pathText(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

// The shortcuts the desktop says it bound (a(sa{sv}), in a Response or a
// ShortcutsChanged signal), each id with the desktop's text for its trigger.
QList<std::pair<QString, QString>> boundTriggers(const QVariant &value)
{
    QList<std::pair<QString, QString>> bound;
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        return bound;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(sa{sv})")) {
        return bound;
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QString id;
        QVariantMap properties;
        argument.beginStructure();
        argument >> id >> properties;
        argument.endStructure();
        bound.append({id, properties.value(QStringLiteral("trigger_description")).toString()});
    }
    argument.endArray();
    return bound;
}

QString describe(const QList<std::pair<QString, QString>> &bound)
{
    if (bound.isEmpty()) {
        return QStringLiteral("none");
    }
    QStringList parts;
    for (const auto &[id, trigger] : bound) {
        parts << id + QStringLiteral(" = ") + (trigger.isEmpty() ? QStringLiteral("no key") : trigger);
    }
    return parts.join(QStringLiteral(", "));
}

QString nextToken()
{
    // Unique for the connection's life: the portal keeps a request's path
    // in use for a while after it has answered.
    static quint64 tokens = 0;
    return QStringLiteral("kestro_shortcuts%1").arg(++tokens);
}

struct Modifier
{
    std::array<QLatin1String, 2> words;
    QLatin1String name;
};

// Read as the key monitors match them: Ctrl is the command key, the logo
// (Super) key the control key. In the order the trigger names them.
const std::array modifiers{
    Modifier{{QLatin1String("cmd"), QLatin1String("cmd")}, QLatin1String("CTRL")},
    Modifier{{QLatin1String("alt"), QLatin1String("option")}, QLatin1String("ALT")},
    Modifier{{QLatin1String("shift"), QLatin1String("shift")}, QLatin1String("SHIFT")},
    Modifier{{QLatin1String("ctrl"), QLatin1String("control")}, QLatin1String("LOGO")},
};

bool isModifierWord(const Modifier &modifier, const QString &word)
{
    return word == modifier.words[0] || word == modifier.words[1];
}

struct NamedKey
{
    QLatin1String word;
    QLatin1String keysym;
};

const std::array namedKeys{
    NamedKey{QLatin1String("up"), QLatin1String("Up")},
    NamedKey{QLatin1String("down"), QLatin1String("Down")},
    NamedKey{QLatin1String("left"), QLatin1String("Left")},
    NamedKey{QLatin1String("right"), QLatin1String("Right")},
    NamedKey{QLatin1String("space"), QLatin1String("space")},
    NamedKey{QLatin1String("enter"), QLatin1String("Return")},
    NamedKey{QLatin1String("return"), QLatin1String("Return")},
    NamedKey{QLatin1String("escape"), QLatin1String("Escape")},
    NamedKey{QLatin1String("esc"), QLatin1String("Escape")},
    NamedKey{QLatin1String("tab"), QLatin1String("Tab")},
    NamedKey{QLatin1String("delete"), QLatin1String("BackSpace")},
    NamedKey{QLatin1String("backspace"), QLatin1String("BackSpace")},
    NamedKey{QLatin1String("backslash"), QLatin1String("backslash")},
};

// The keysym name of the key a word names: a word of the accelerator format,
// or else the one character the key types.
std::optional<QString> keysymName(const QString &word)
{
    const auto named = std::find_if(namedKeys.begin(), namedKeys.end(),
                                    [&word](const NamedKey &key) { return word == key.word; });
    if (named != namedKeys.end()) {
        return QString(named->keysym);
    }
    const QList<uint> characters = word.toUcs4();
    if (characters.size() != 1) {
        return std::nullopt;
    }
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(characters.front());
    std::array<char, 64> name{};
    if (keysym == XKB_KEY_NoSymbol || xkb_keysym_get_name(keysym, name.data(), name.size()) <= 0) {
        return std::nullopt;
    }
    return QString::fromLatin1(name.data());
}

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, std::chrono::milliseconds timeout,
                                             QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_timeout(timeout)
{
    // The list's element needs its own D-Bus type, or the list has none.
    qDBusRegisterMetaType<PortalShortcutList::value_type>();
    qDBusRegisterMetaType<PortalShortcutList>();
    if (m_bus.isConnected()) {
        for (const QString &name : {QStringLiteral("Activated"), QStringLiteral("ShortcutsChanged")}) {
            // A slot that takes the message alone hears the signal whatever
            // the types of its arguments, a session path sent as a string
            // included.
            if (!m_bus.connect(DesktopPortal::service, DesktopPortal::path, shortcutsInterface, name, this,
                               SLOT(portalSignal(QDBusMessage)))) {
                qCWarning(lcShortcuts).noquote()
                    << QStringLiteral("The desktop portal's %1 signal cannot be heard: %2")
                           .arg(name, m_bus.lastError().message());
            }
        }
    }
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    release();
}

void PortalGlobalShortcuts::setActivationHandler(ActivationHandler handler)
{
    m_handler = std::move(handler);
}

void PortalGlobalShortcuts::bind(const QList<DesktopShortcut> &shortcuts)
{
    if (m_unavailable || m_requested == shortcuts) {
        return;
    }
    m_requested = shortcuts;
    ++m_generation;
    // A session takes one bind only.
    closeSession(m_session);
    // The changes of one turn of the event loop make one bind.
    if (!m_startQueued) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &PortalGlobalShortcuts::start, Qt::QueuedConnection);
    }
}

void PortalGlobalShortcuts::release()
{
    m_requested.reset();
    ++m_generation;
    closeSession(m_session);
}

void PortalGlobalShortcuts::start()
{
    m_startQueued = false;
    if (m_requested) {
        (void)bindTask(this, m_generation, *m_requested);
    }
}

void PortalGlobalShortcuts::closeSession(QString session)
{
    if (session.isEmpty()) {
        return;
    }
    if (session == m_session) {
        m_session.clear();
        m_boundIds.clear();
    }
    m_bus.send(QDBusMessage::createMethodCall(DesktopPortal::service, session,
                                              DesktopPortal::sessionInterface, QStringLiteral("Close")));
}

void PortalGlobalShortcuts::finish(quint64 generation, bool bound, const QString &logLine)
{
    if (generation != m_generation) {
        return;
    }
    qCInfo(lcShortcuts).noquote() << logLine;
    Q_EMIT bindFinished(bound);
}

std::optional<QString> PortalGlobalShortcuts::preferredTrigger(const QString &accelerator)
{
    const QStringList pieces = accelerator.toLower()
                                   .replace(QLatin1String("cmdorctrl"), QLatin1String("cmd"))
                                   .split(u'+', Qt::SkipEmptyParts);
    QStringList trigger;
    for (const Modifier &modifier : modifiers) {
        if (std::any_of(pieces.begin(), pieces.end(),
                        [&modifier](const QString &piece) { return isModifierWord(modifier, piece); })) {
            trigger << modifier.name;
        }
    }
    if (trigger.isEmpty()) {
        return std::nullopt;
    }
    // The last word names the key; a modifier there names none.
    const QString &word = pieces.last();
    if (std::any_of(modifiers.begin(), modifiers.end(),
                    [&word](const Modifier &modifier) { return isModifierWord(modifier, word); })) {
        return std::nullopt;
    }
    const std::optional<QString> key = keysymName(word);
    if (!key) {
        return std::nullopt;
    }
    trigger << *key;
    return trigger.join(u'+');
}

QCoro::Task<> PortalGlobalShortcuts::bindTask(QPointer<PortalGlobalShortcuts> self, quint64 generation,
                                              QList<DesktopShortcut> shortcuts)
{
    const QString failed = QStringLiteral("The desktop bound no global shortcuts: ");
    const QString fallback = QStringLiteral("; the keys act while an X window has the focus");
    QDBusConnection bus = self->m_bus;
    const QDeadlineTimer deadline(self->m_timeout);
    const QString late = failed + QStringLiteral("the desktop portal did not answer within ") +
                         timeoutText(self->m_timeout) + fallback;
    if (!bus.isConnected()) {
        self->finish(generation, false, failed + QStringLiteral("there is no session bus") + fallback);
        co_return;
    }

    // Tells whether the portal offers global shortcuts at all.
    QDBusMessage version = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    version << shortcutsInterface << QStringLiteral("version");
    const QDBusPendingCall versionCall = bus.asyncCall(version, remainingMilliseconds(deadline));
    const QDBusMessage versionReply = co_await versionCall;
    if (!self || self->m_generation != generation) {
        co_return;
    }
    if (versionReply.type() == QDBusMessage::ErrorMessage) {
        if (DesktopPortal::isNoReply(versionReply)) {
            self->finish(generation, false, late);
        } else {
            self->m_unavailable = true;
            self->finish(
                generation, false,
                failed +
                    QStringLiteral("the desktop portal offers none (%1)").arg(versionReply.errorMessage()) +
                    fallback);
        }
        co_return;
    }

    // The session. Its path is known before the call, so that a bind given
    // up on closes it even when the answer never came.
    const QString sessionToken = nextToken();
    QString session = DesktopPortal::objectPath(bus, QStringLiteral("session"), sessionToken);
    QDBusMessage create = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                         shortcutsInterface, QStringLiteral("CreateSession"));
    const QString createToken = nextToken();
    // xdg-desktop-portal 1.16 refuses a session without its token.
    create << QVariantMap{{QStringLiteral("handle_token"), createToken},
                          {QStringLiteral("session_handle_token"), sessionToken}};
    QCoro::Task<PortalExchange> creating =
        DesktopPortal::exchange(bus, create, createToken, deadline, {.pathAsString = true});
    const PortalExchange created = co_await creating;
    if (!self) {
        co_return;
    }
    if (created.timedOut()) {
        self->closeSession(session);
        self->finish(generation, false, late);
        co_return;
    }
    if (created.failed() || created.answer->first != DesktopPortal::responseSuccess) {
        self->finish(
            generation, false,
            failed + QStringLiteral("the desktop portal refused a session") +
                (created.failed() ? QStringLiteral(" (%1)").arg(created.reply.errorMessage()) : QString()) +
                fallback);
        co_return;
    }
    const QString answered = pathText(created.answer->second.value(QStringLiteral("session_handle")));
    if (!answered.isEmpty()) {
        session = answered;
    }
    if (self->m_generation != generation) {
        self->closeSession(session);
        co_return;
    }
    // A later bind or a release closes it from now on.
    self->m_session = session;

    // The shortcuts, each with the key asked for where there is one.
    PortalShortcutList list;
    for (const DesktopShortcut &shortcut : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        if (const std::optional<QString> trigger = preferredTrigger(shortcut.key)) {
            properties.insert(QStringLiteral("preferred_trigger"), *trigger);
        }
        list.append({shortcut.id, properties});
    }
    QDBusMessage bind = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                       shortcutsInterface, QStringLiteral("BindShortcuts"));
    const QString bindToken = nextToken();
    bind << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(list) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), bindToken}};
    QCoro::Task<PortalExchange> binding =
        DesktopPortal::exchange(bus, bind, bindToken, deadline, {.pathAsString = true});
    const PortalExchange bound = co_await binding;
    if (!self || self->m_generation != generation) {
        co_return;
    }
    if (bound.timedOut() || bound.failed() || bound.answer->first != DesktopPortal::responseSuccess) {
        self->closeSession(session);
        QString why = late;
        if (!bound.timedOut()) {
            why =
                failed +
                (bound.failed()
                     ? QStringLiteral("the desktop portal refused them (%1)").arg(bound.reply.errorMessage())
                 : bound.answer->first == DesktopPortal::responseCancelled
                     ? QStringLiteral("they were declined")
                     : QStringLiteral("the desktop portal could not bind them")) +
                fallback;
        }
        self->finish(generation, false, why);
        co_return;
    }
    for (const DesktopShortcut &shortcut : shortcuts) {
        self->m_boundIds.insert(shortcut.id);
    }
    self->finish(generation, true,
                 QStringLiteral("The desktop bound the global shortcuts: ") +
                     describe(boundTriggers(bound.answer->second.value(QStringLiteral("shortcuts")))));
}

void PortalGlobalShortcuts::portalSignal(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (m_session.isEmpty() || pathText(arguments.value(0)) != m_session) {
        return;
    }
    if (message.member() == QLatin1String("Activated")) {
        const QString id = arguments.value(1).toString();
        if (m_boundIds.contains(id) && m_handler) {
            m_handler(id);
        }
    } else if (message.member() == QLatin1String("ShortcutsChanged")) {
        qCInfo(lcShortcuts).noquote() << QStringLiteral("The desktop changed the global shortcuts: ") +
                                             describe(boundTriggers(arguments.value(1)));
    }
}
