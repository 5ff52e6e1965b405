#include "standins/FakeBackend.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtEndian>

namespace {

constexpr qsizetype maxHeadSize = 64 * 1024;
constexpr qsizetype wavHeaderSize = 44;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

quint32 le32(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

quint16 le16(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

QJsonObject parseObject(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

FakeBackend::FakeBackend(QObject *parent)
    : QObject(parent)
    , m_webSocketServer(QStringLiteral("fake-backend"), QWebSocketServer::NonSecureMode)
{
    QObject::connect(&m_tcpServer, &QTcpServer::newConnection, this, &FakeBackend::onNewTcpConnection);
    QObject::connect(&m_webSocketServer, &QWebSocketServer::newConnection, this,
                     &FakeBackend::onNewWebSocket);
}

FakeBackend::~FakeBackend()
{
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->socket) {
            QObject::disconnect(connection->socket, nullptr, this, nullptr);
            connection->socket->abort();
        }
        delete connection;
    }
}

bool FakeBackend::listen()
{
    return m_tcpServer.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeBackend::port() const
{
    return m_tcpServer.serverPort();
}

QString FakeBackend::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QList<QJsonObject> FakeBackend::textMessages() const
{
    QList<QJsonObject> messages;
    for (const Event &event : m_events) {
        if (event.kind == EventKind::text) {
            messages.append(parseObject(event.text));
        }
    }
    return messages;
}

QStringList FakeBackend::rawTextMessages() const
{
    QStringList texts;
    for (const Event &event : m_events) {
        if (event.kind == EventKind::text) {
            texts.append(event.text);
        }
    }
    return texts;
}

QStringList FakeBackend::textTypes() const
{
    QStringList types;
    for (const QJsonObject &message : textMessages()) {
        types.append(message.value(QStringLiteral("type")).toString());
    }
    return types;
}

QList<QByteArray> FakeBackend::binaryFrames() const
{
    QList<QByteArray> frames;
    for (const Event &event : m_events) {
        if (event.kind == EventKind::binary) {
            frames.append(event.data);
        }
    }
    return frames;
}

int FakeBackend::openConnectionCount() const
{
    int count = 0;
    for (const Connection *connection : m_connections) {
        if (connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState) {
            ++count;
        }
    }
    return count;
}

void FakeBackend::dropConnection()
{
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->socket) {
            connection->socket->abort();
        }
    }
}

void FakeBackend::closeConnection(QWebSocketProtocol::CloseCode code)
{
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->socket) {
            connection->socket->close(code);
        }
    }
}

void FakeBackend::stopReading()
{
    for (Connection *connection : std::as_const(m_connections)) {
        QTcpSocket *tcp = connection->tcp;
        if (tcp == nullptr) {
            continue;
        }
        // The WebSocket reads on readyRead; without it, and with a read
        // buffer of one byte, Qt stops taking data from the kernel.
        QObject::disconnect(tcp, &QIODevice::readyRead, nullptr, nullptr);
        tcp->setReadBufferSize(1);
    }
}

void FakeBackend::forgetSession()
{
    m_sessions.clear();
}

void FakeBackend::forgetInterview()
{
    m_interviews.clear();
}

void FakeBackend::answerSessionNotFound(const QString &text)
{
    sendMessage(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), text}});
}

void FakeBackend::refuseNextToken()
{
    m_refuseNextToken = true;
}

void FakeBackend::setNextHTTPStatus(int status)
{
    m_nextStatuses.append(status);
}

void FakeBackend::sendMessage(const QJsonObject &message)
{
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

bool FakeBackend::sendMessageTo(int connection, const QJsonObject &message)
{
    for (Connection *open : std::as_const(m_connections)) {
        if (open->number == connection && open->socket) {
            sendTo(open, message);
            return true;
        }
    }
    return false;
}

QString FakeBackend::sessionOf(int connection) const
{
    for (const Connection *open : m_connections) {
        if (open->number == connection) {
            return open->sessionId;
        }
    }
    return {};
}

void FakeBackend::sendText(const QString &text)
{
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->socket) {
            connection->socket->sendTextMessage(text);
        }
    }
}

void FakeBackend::sendBinary(const QByteArray &data)
{
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->socket) {
            connection->socket->sendBinaryMessage(data);
        }
    }
}

void FakeBackend::confirmSessions()
{
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections) {
        if (connection->socket && !connection->sessionId.isEmpty()) {
            answerSetSession(connection, connection->sessionId);
        }
    }
}

bool FakeBackend::takeRefusal()
{
    const bool refuse = m_refuseNextToken;
    m_refuseNextToken = false;
    return refuse;
}

bool FakeBackend::refuses(const QString &token)
{
    if (takeRefusal()) {
        return true;
    }
    return m_tokenValidator && !m_tokenValidator(token);
}

void FakeBackend::record(Event event)
{
    if (m_recording) {
        m_events.append(std::move(event));
    }
}

void FakeBackend::onNewTcpConnection()
{
    while (QTcpSocket *socket = m_tcpServer.nextPendingConnection()) {
        if (!m_acceptConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onHeadData(socket); });
    }
}

void FakeBackend::onHeadData(QTcpSocket *socket)
{
    // Peeked, not read: an upgrade goes to the WebSocket server with its head.
    const QByteArray buffered = socket->peek(socket->bytesAvailable());
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() > maxHeadSize) {
            socket->abort();
        }
        return;
    }
    const QList<QByteArray> lines = buffered.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    const QUrl url = QUrl::fromEncoded(target);

    if (headers.value("upgrade").toLower() == "websocket") {
        QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        Upgrade upgrade;
        upgrade.target = target;
        upgrade.token = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        if (url.path() != QStringLiteral("/ws")) {
            if (m_recording) {
                m_upgrades.append(upgrade);
            }
            record({EventKind::upgrade, 0, upgrade.token, target});
            answerHTTP(socket, 404);
            return;
        }
        upgrade.accepted = !refuses(upgrade.token);
        if (m_recording) {
            m_upgrades.append(upgrade);
        }
        record({EventKind::upgrade, 0, upgrade.token, target});
        if (!upgrade.accepted) {
            answerHTTP(socket, 401);
            return;
        }
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_upgrading.removeAll(nullptr);
        m_upgrading.append(socket);
        m_webSocketServer.handleConnection(socket);
        return;
    }

    const qint64 length = headers.value("content-length", "0").toLongLong();
    if (buffered.size() < end + 4 + length) {
        return; // the body is still on its way
    }
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    (void)socket->read(end + 4);
    HTTPRequest request;
    request.method = method;
    request.target = target;
    request.authorization = headers.value("authorization");
    request.contentType = headers.value("content-type");
    request.body = socket->read(length);
    handleRegistration(socket, std::move(request));
}

void FakeBackend::answerHTTP(QTcpSocket *socket, int status)
{
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

void FakeBackend::handleRegistration(QTcpSocket *socket, HTTPRequest request)
{
    if (m_recording) {
        m_httpRequests.append(request);
    }
    record({EventKind::httpRequest, 0, QString::fromUtf8(request.target), request.body});
    Q_EMIT httpRequestReceived();

    if (request.method != "POST" || request.target != "/api/interview-sessions") {
        answerHTTP(socket, 404);
        return;
    }
    int status = 200;
    const QByteArray bearer = "Bearer ";
    const QString token = request.authorization.startsWith(bearer)
                              ? QString::fromUtf8(request.authorization.mid(bearer.size()))
                              : QString();
    if (refuses(token)) {
        status = 401;
    } else if (!m_nextStatuses.isEmpty()) {
        status = m_nextStatuses.takeFirst();
    }
    if (status == 409 || (status >= 200 && status <= 299)) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        m_sessions.insert(body.value(QStringLiteral("session_id")).toString());
    }
    answerHTTP(socket, status);
}

void FakeBackend::onNewWebSocket()
{
    while (QWebSocket *socket = m_webSocketServer.nextPendingConnection()) {
        socket->setParent(this);
        // The TCP connection it was upgraded from: the same peer port.
        QPointer<QTcpSocket> tcp;
        for (qsizetype i = 0; i < m_upgrading.size(); ++i) {
            if (m_upgrading[i] && m_upgrading[i]->peerPort() == socket->peerPort()) {
                tcp = m_upgrading.takeAt(i);
                break;
            }
        }
        auto *connection = new Connection{++m_lastConnection, socket, QString(), tcp};
        m_connections.append(connection);
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                         [this, connection](const QString &text) { onText(connection, text); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                         [this, connection](const QByteArray &frame) { onBinary(connection, frame); });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, connection] {
            const int code = connection->socket ? static_cast<int>(connection->socket->closeCode()) : 0;
            record({EventKind::closed, connection->number, QString(), QByteArray(), code});
            m_connections.removeOne(connection);
            const int number = connection->number;
            if (connection->socket) {
                QObject::disconnect(connection->socket, nullptr, this, nullptr);
                connection->socket->deleteLater();
            }
            delete connection;
            Q_EMIT connectionClosed(number);
        });
        Q_EMIT upgraded(connection->number);
    }
}

void FakeBackend::onText(Connection *connection, const QString &text)
{
    record({EventKind::text, connection->number, text, QByteArray()});
    const QJsonObject message = parseObject(text);
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("set_session")) {
        connection->sessionId = message.value(QStringLiteral("session_id")).toString();
        if (m_autoConfirm) {
            answerSetSession(connection, connection->sessionId);
        }
    } else if (type == QStringLiteral("interview_id")) {
        if (!connection->sessionId.isEmpty()) {
            m_interviews.insert(connection->sessionId, message.value(QStringLiteral("id")).toString());
        }
    } else if (type == QStringLiteral("end_interview")) {
        m_interviews.remove(connection->sessionId);
        sendTo(connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("end_interview_ack")}});
    }
    Q_EMIT textReceived(connection->number, message);
}

void FakeBackend::onBinary(Connection *connection, const QByteArray &frame)
{
    record({EventKind::binary, connection->number, QString(), frame});
    const QString fault = checkFrame(frame);
    if (!fault.isEmpty() && m_recording) {
        m_frameFaults.append(QStringLiteral("connection %1: %2").arg(connection->number).arg(fault));
    }
    Q_EMIT binaryReceived(connection->number, frame);
}

void FakeBackend::answerSetSession(Connection *connection, const QString &sessionId)
{
    if (!m_sessions.contains(sessionId)) {
        sendTo(connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                                       {QStringLiteral("message"), QStringLiteral("Session not found")}});
        return;
    }
    // Recorded before it leaves: a frame recorded earlier on this connection
    // crossed before the confirmation.
    record({EventKind::confirmationSent, connection->number, QString(), QByteArray()});
    const auto interview = m_interviews.constFind(sessionId);
    if (interview != m_interviews.constEnd()) {
        sendTo(connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("session_resumed")},
                                       {QStringLiteral("session_id"), sessionId},
                                       {QStringLiteral("interview_id"), *interview}});
    } else {
        sendTo(connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("set_session")},
                                       {QStringLiteral("session_id"), sessionId}});
    }
    Q_EMIT confirmationSent(connection->number);
}

void FakeBackend::sendTo(Connection *connection, const QJsonObject &message)
{
    if (connection->socket) {
        connection->socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
}

QString FakeBackend::checkFrame(const QByteArray &frame)
{
    if (frame.size() < 1 + wavHeaderSize) {
        return QStringLiteral("frame of %1 bytes is shorter than a stream byte and a WAV header")
            .arg(frame.size());
    }
    const auto flag = static_cast<quint8>(frame.at(0));
    if (flag > 1) {
        return QStringLiteral("stream byte %1").arg(flag);
    }
    const QByteArray wav = frame.mid(1);
    const auto dataSize = static_cast<quint32>(wav.size() - wavHeaderSize);
    if (!wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE" || wav.mid(12, 4) != "fmt " ||
        wav.mid(36, 4) != "data") {
        return QStringLiteral("not a canonical WAV header");
    }
    if (le32(wav, 4) != static_cast<quint32>(wav.size() - 8) || le32(wav, 40) != dataSize) {
        return QStringLiteral("WAV sizes do not match the frame");
    }
    const quint32 sampleRate = le32(wav, 24);
    if (le32(wav, 16) != 16 || le16(wav, 20) != 1 || le16(wav, 22) != 1 || le16(wav, 34) != 16 ||
        le16(wav, 32) != 2 || sampleRate == 0 || le32(wav, 28) != sampleRate * 2) {
        return QStringLiteral("not mono 16-bit PCM");
    }
    if (dataSize % 2 != 0) {
        return QStringLiteral("odd number of sample bytes");
    }
    return {};
}
