#include "App/SingleInstance.h"

#include "Models/ShortcutModels.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>

#include <signal.h>

Q_LOGGING_CATEGORY(lcInstance, "kestro.app")

namespace {

const QByteArray header = QByteArrayLiteral("KESTRO 1");
const QByteArray reopenLine = QByteArrayLiteral("reopen");
const QByteArray openPrefix = QByteArrayLiteral("open ");
const QByteArray shortcutPrefix = QByteArrayLiteral("shortcut ");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
const QByteArray refusal = QByteArrayLiteral("refused\n");

bool isKestroLink(const QByteArray &url)
{
    if (!url.toLower().startsWith("kestro:")) {
        return false;
    }
    for (const char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(QString folder, QString name, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_socketPath(QDir(m_folder).filePath(name + QStringLiteral(".socket")))
    , m_lock(std::make_unique<QLockFile>(QDir(m_folder).filePath(name + QStringLiteral(".lock"))))
{
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(m_socketPath);
    }
}

QString SingleInstance::runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool SingleInstance::lock()
{
    // A lock left by a program that is gone is taken over.
    return m_lock->isLocked() || m_lock->tryLock(0);
}

bool SingleInstance::claim()
{
    if (!lock()) {
        return false;
    }
    listen();
    return true;
}

bool SingleInstance::isHeldByARunningProgram() const
{
    if (m_lock->isLocked()) {
        return true;
    }
    // The lock file names the process that holds it; one left by a program
    // that is gone does not count.
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock->getLockInfo(&pid, &host, &application) || pid <= 0) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void SingleInstance::listen()
{
    if (m_server || !m_lock->isLocked()) {
        return;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcInstance).noquote()
            << "[App] Later starts cannot reach this one:" << m_server->errorString();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::Answer SingleInstance::forward(const Message &message, int timeoutMs) const
{
    // The running program may hold the lock without listening yet.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            break;
        }
        if (deadline.hasExpired()) {
            return Answer::none;
        }
        QThread::msleep(50);
    }
    socket.write(encode(message));
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) {
        return Answer::none;
    }
    QByteArray answer;
    while (!answer.contains('\n') &&
           socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
        answer += socket.readAll();
    }
    answer += socket.readAll();
    if (answer.startsWith(acknowledgement)) {
        return Answer::taken;
    }
    return answer.startsWith(refusal) ? Answer::refused : Answer::none;
}

QByteArray SingleInstance::encode(const Message &message)
{
    QByteArray data = header + '\n';
    if (!message.shortcut.isEmpty()) {
        return data + shortcutPrefix + message.shortcut.toUtf8() + "\n\n";
    }
    if (message.urls.isEmpty()) {
        data += reopenLine + '\n';
    }
    for (const QString &url : message.urls) {
        data += openPrefix + url.toUtf8() + '\n';
    }
    return data + '\n';
}

std::optional<SingleInstance::Message> SingleInstance::decode(const QByteArray &data)
{
    if (data.size() > maxMessageSize || !data.endsWith("\n\n")) {
        return std::nullopt;
    }
    QList<QByteArray> lines = data.chopped(2).split('\n');
    if (lines.isEmpty() || lines.takeFirst() != header || lines.isEmpty()) {
        return std::nullopt;
    }
    if (lines.size() == 1 && lines.first() == reopenLine) {
        return Message{};
    }
    if (lines.size() == 1 && lines.first().startsWith(shortcutPrefix)) {
        const QString action = QString::fromUtf8(lines.first().mid(shortcutPrefix.size()));
        if (!fromRawValue<ShortcutAction>(action)) {
            return std::nullopt;
        }
        return Message{{}, action};
    }
    Message message;
    for (const QByteArray &line : lines) {
        const QByteArray url = line.mid(openPrefix.size());
        if (!line.startsWith(openPrefix) || !isKestroLink(url)) {
            return std::nullopt;
        }
        message.urls.append(QString::fromUtf8(url));
    }
    return message;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SingleInstance::onReadyRead(QLocalSocket *socket)
{
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    if (buffered.size() > maxMessageSize) {
        qCInfo(lcInstance).noquote() << "[App] Dropped an over-long message from another start";
        socket->abort();
        return;
    }
    if (!buffered.endsWith("\n\n")) {
        socket->setProperty("buffered", buffered);
        return;
    }
    socket->setProperty("buffered", QByteArray());
    const std::optional<Message> message = decode(buffered);
    if (!message) {
        qCInfo(lcInstance).noquote()
            << "[App] Dropped a message from another start that is not a kestro link or shortcut";
        // Told, the other start can say why instead of reporting silence.
        socket->write(refusal);
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
    socket->write(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT messageReceived(*message);
}
