#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>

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
