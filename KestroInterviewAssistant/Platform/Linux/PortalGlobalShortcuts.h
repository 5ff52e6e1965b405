#pragma once

#include "Platform/DesktopShortcuts.h"

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoroTask>

#include <chrono>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcShortcuts)

class QDBusMessage;

// The global shortcuts of a Wayland desktop through the XDG desktop portal's
// GlobalShortcuts on the session bus (KDE Plasma, GNOME 48 and later,
// Hyprland). Each bind creates a session (CreateSession) and binds the
// shortcuts to it (BindShortcuts), each answered on a request object of its
// own; a session takes one bind only, so binding again replaces the session.
// The desktop may grant other keys than the ones asked for, or none: one log
// line says what it bound, and another what it bound instead later.
class PortalGlobalShortcuts final : public QObject, public DesktopShortcuts
{
    Q_OBJECT

public:
    // How long the portal has to create a session and bind, a dialog in
    // which the user confirms or changes the keys included.
    static constexpr std::chrono::milliseconds defaultTimeout{120000};

    explicit PortalGlobalShortcuts(QDBusConnection bus, std::chrono::milliseconds timeout = defaultTimeout,
                                   QObject *parent = nullptr);
    ~PortalGlobalShortcuts() override;

    void bind(const QList<DesktopShortcut> &shortcuts) override;
    void release() override;
    void setActivationHandler(ActivationHandler handler) override;

    // The stored accelerator in the syntax of the XDG shortcuts
    // specification: "CmdOrCtrl+Shift+D" is "CTRL+SHIFT+d". None for a key
    // without a modifier (a desktop that granted it would take that key from
    // every program, where the X key monitor only watches it), and none for a
    // key it cannot name.
    [[nodiscard]] static std::optional<QString> preferredTrigger(const QString &accelerator);

    // The portal's session whose shortcuts are bound; empty while there is none.
    [[nodiscard]] QString session() const { return m_session; }

Q_SIGNALS:
    // A bind has ended, with its shortcuts bound or not; a bind replaced by
    // a later one before it ended says nothing.
    void bindFinished(bool bound);

private Q_SLOTS:
    void portalSignal(const QDBusMessage &message);

private:
    void start();
    // By value: it may be m_session itself, which it clears.
    void closeSession(QString session);
    void finish(quint64 generation, bool bound, const QString &logLine);
    [[nodiscard]] static QCoro::Task<> bindTask(QPointer<PortalGlobalShortcuts> self, quint64 generation,
                                                QList<DesktopShortcut> shortcuts);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    ActivationHandler m_handler;
    // What the last bind asked for; none after a release.
    std::optional<QList<DesktopShortcut>> m_requested;
    // Counts the binds and releases: a bind that is no longer the last one
    // gives up at its next step.
    quint64 m_generation = 0;
    bool m_startQueued = false;
    // The portal offers no GlobalShortcuts: nothing is asked again.
    bool m_unavailable = false;
    QString m_session;
    QSet<QString> m_boundIds;
};
