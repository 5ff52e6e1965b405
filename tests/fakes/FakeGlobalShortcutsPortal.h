#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

// A stand-in for the XDG desktop portal's GlobalShortcuts on a bus of the
// test's own, speaking as xdg-desktop-portal 1.16 does: CreateSession and
// BindShortcuts are answered with their request's path at once, and the
// outcome follows as that request's Response signal, sent to the caller
// alone; the session's path comes as a string; a CreateSession without a
// session token is refused. It records what it was asked and emits
// Activated and ShortcutsChanged when the test says so.
class FakeGlobalShortcutsPortal final : public QDBusVirtualObject
{
    Q_OBJECT

public:
    enum class Answer {
        grant,      // response 0
        refuse,     // response 1 (the user declined) for a bind, 2 for a session
        never,      // no Response at all
        errorReply, // the call itself fails
    };

    // One BindShortcuts call.
    struct Bind
    {
        QString session;
        QStringList ids;
        QStringList descriptions;
        // Each preferred trigger; empty where none was asked for.
        QStringList triggers;
        QVariantMap options;
    };

    // Takes the portal's name on the bus and serves its object.
    explicit FakeGlobalShortcutsPortal(QDBusConnection bus);
    ~FakeGlobalShortcutsPortal() override;

    [[nodiscard]] bool isServing() const { return m_serving; }

    // The frontend has no GlobalShortcuts backend: the interface is missing.
    bool offersShortcuts = true;
    Answer sessionAnswer = Answer::grant;
    Answer bindAnswer = Answer::grant;
    // What the desktop grants instead of the preferred trigger, by id; an
    // empty text grants no key.
    QHash<QString, QString> granted;

    // The options of each CreateSession, in order, and the sessions made.
    QList<QVariantMap> sessionRequests;
    QStringList sessions;
    QList<Bind> binds;
    // The session and request paths the caller closed.
    QStringList closedSessions;
    QStringList closedRequests;

    // The program presses a bound shortcut.
    void activate(const QString &session, const QString &id);
    // The user changed the triggers in the desktop's settings.
    void changeTriggers(const QString &session, const QList<QPair<QString, QString>> &triggers);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    void respond(const QString &handle, uint response, const QVariantMap &results);

    QDBusConnection m_bus;
    QString m_caller;
    bool m_serving = false;
    int m_sessionCount = 0;
};
