#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One running program per user. The first start holds a lock file and
// listens on a socket that only its user may open, both in the user's
// runtime folder; a later start hands its links (or, without any, a request
// to bring the panel back, or one shortcut's action) to the first one and
// ends. The lock is taken before any application object exists, so that a
// later start never needs a display; listening needs the event loop's
// application object.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // What one start tells the running one.
    struct Message
    {
        QStringList urls; // empty, and no shortcut: bring the program back
        // The raw value of the action to carry out as a press of its
        // shortcut; then there are no links.
        QString shortcut;
        friend bool operator==(const Message &, const Message &) = default;
    };

    static constexpr qsizetype maxMessageSize = 16 * 1024;

    // The folder holds the lock and the socket; the name tells programs apart.
    explicit SingleInstance(QString folder, QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR).
    [[nodiscard]] static QString runtimeFolder();

    // True when this is the first start: it holds the lock from now on.
    // Needs no application object.
    [[nodiscard]] bool lock();
    // Listens for later starts (once the application object exists).
    void listen();
    // lock(), then listen() when it was the first start.
    [[nodiscard]] bool claim();
    // Whether a program that is still running holds the lock; takes nothing.
    [[nodiscard]] bool isHeldByARunningProgram() const;
    // What the running program said to a message.
    enum class Answer {
        taken,
        // It is no message of this form (an older or newer program, or
        // anything but "kestro:" links).
        refused,
        // Nothing answered in time.
        none,
    };

    // From a later start: hands the message to the running program and
    // waits for its answer. A program that is still starting answers once
    // its windows are built, which on a slow or busy machine takes seconds.
    [[nodiscard]] Answer forward(const Message &message, int timeoutMs = 15000) const;

    [[nodiscard]] static QByteArray encode(const Message &message);
    // A message of the wire form; nothing when it is malformed, too long,
    // carries anything but "kestro:" links, or names no shortcut's action.
    [[nodiscard]] static std::optional<Message> decode(const QByteArray &data);

Q_SIGNALS:
    void messageReceived(const SingleInstance::Message &message);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QString m_folder;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
