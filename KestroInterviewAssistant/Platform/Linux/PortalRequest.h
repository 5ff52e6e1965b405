#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

// What the calls to the XDG desktop portal share: its name and object on the
// session bus, and the request objects on which it answers a call later.
namespace DesktopPortal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The answers in a request's Response signal.
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

// The portal makes the path of a request ("request") or a session
// ("session") of the caller's unique name and the token it was given;
// listening there before the call means that an answer sent at once is not
// missed.
[[nodiscard]] QString objectPath(const QDBusConnection &bus, const QString &kind, const QString &token);

// Whether the reply is the error of a call that had no answer in time.
[[nodiscard]] bool isNoReply(const QDBusMessage &reply);

// What is left of the deadline, for a D-Bus call's timeout: at least 1 ms.
[[nodiscard]] int remainingMilliseconds(const QDeadlineTimer &deadline);
// "30 s", or "500 ms" when that is no whole number of seconds.
[[nodiscard]] QString timeoutText(std::chrono::milliseconds timeout);

// Whether a file the portal handed out is a plain file: only such a file is
// read or removed, not what a link points to.
[[nodiscard]] bool isPlainFile(const QString &path);

} // namespace DesktopPortal

// Receives the Response signal of one portal request, and keeps the first.
class PortalRequestListener final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] const std::optional<std::pair<uint, QVariantMap>> &answer() const { return m_answer; }
    // Given up on: an answer that still comes within the window has its
    // file (the "uri" of a screenshot) removed, and the listener goes once
    // it has come, the window has passed or its new parent goes.
    void abandon(QObject *parent, std::chrono::milliseconds window);

Q_SIGNALS:
    void answered();

public Q_SLOTS:
    void response(uint response, const QVariantMap &results);

private:
    std::optional<std::pair<uint, QVariantMap>> m_answer;
    bool m_abandoned = false;
};

// One call that the portal answers on a request object of its own: the
// call's reply, and the Response that followed it within the deadline.
struct PortalExchange
{
    QDBusMessage reply;
    std::optional<std::pair<uint, QVariantMap>> answer;

    [[nodiscard]] bool failed() const { return reply.type() == QDBusMessage::ErrorMessage; }
    [[nodiscard]] bool timedOut() const { return failed() ? DesktopPortal::isNoReply(reply) : !answer; }
};

// How an exchange hears its request.
struct PortalExchangeOptions
{
    // A request path the call hands back as a string, not only as an object
    // path, is listened on too.
    bool pathAsString = false;
    // Where the listener of a request without an answer goes for the window
    // (see PortalRequestListener::abandon); null for none: it goes with the
    // exchange.
    QObject *abandonTo = nullptr;
    std::chrono::milliseconds lateAnswerWindow{0};
};

namespace DesktopPortal {

// Makes the call, whose options carry "handle_token" = token, and waits for
// its answer until the deadline. Listens on the request's path before the
// call, and again on the path the call hands back when that is another;
// asks the portal to Close a request that got no answer.
[[nodiscard]] QCoro::Task<PortalExchange> exchange(QDBusConnection bus, QDBusMessage call, QString token,
                                                   QDeadlineTimer deadline,
                                                   PortalExchangeOptions options = {});

} // namespace DesktopPortal
