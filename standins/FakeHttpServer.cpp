#include "standins/FakeHttpServer.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

// Nothing the clients send comes near this; a request beyond it is cut off
// instead of being buffered without end.
constexpr qsizetype maxRequestSize = 1024 * 1024;

} // namespace

std::optional<QByteArray> FakeHttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

QList<QByteArray> FakeHttpRequest::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            values.append(value);
        }
    }
    return values;
}

QHash<QString, QString> FakeHttpRequest::formFields() const
{
    QHash<QString, QString> fields;
    if (body.isEmpty()) {
        return fields;
    }
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

std::optional<QByteArray> FakeHttpRequest::cookie(const QByteArray &name) const
{
    for (const QByteArray &line : headerValues("Cookie")) {
        for (const QByteArray &part : line.split(';')) {
            const QByteArray trimmed = part.trimmed();
            if (trimmed.startsWith(name + '=')) {
                return trimmed.mid(name.size() + 1);
            }
        }
    }
    return std::nullopt;
}

FakeHttpResponse FakeHttpResponse::json(int status, const QJsonObject &object)
{
    return raw(status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

FakeHttpResponse FakeHttpResponse::raw(int status, QByteArray contentType, QByteArray body)
{
    FakeHttpResponse response;
    response.status = status;
    response.headers.append({QByteArrayLiteral("Content-Type"), std::move(contentType)});
    response.body = std::move(body);
    return response;
}

FakeHttpResponse FakeHttpResponse::dropped(Drop how)
{
    FakeHttpResponse response;
    response.drop = how;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

bool FakeHttpServer::listen()
{
    if (!m_server.listen(QHostAddress::LocalHost, m_port)) {
        return false;
    }
    m_port = m_server.serverPort();
    return true;
}

void FakeHttpServer::close()
{
    m_server.close();
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::serve(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    if (buffer.size() > maxRequestSize) {
        m_buffers.remove(socket);
        socket->abort();
        return;
    }
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    FakeHttpRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            contentLength = value.toLongLong();
        }
    }
    if (buffer.size() < headerEnd + 4 + contentLength) {
        return;
    }
    request.body = buffer.mid(headerEnd + 4, contentLength);
    buffer.clear();
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    if (question >= 0) {
        request.query.setQuery(QString::fromLatin1(request.target.mid(question + 1)));
    }
    if (m_recording) {
        m_requests.append(request);
    }

    const FakeHttpResponse response =
        m_handler ? m_handler(request) : FakeHttpResponse::raw(404, "text/plain", "no handler");
    if (response.drop != FakeHttpResponse::Drop::none) {
        if (response.drop == FakeHttpResponse::Drop::reset) {
            socket->abort();
        } else {
            socket->disconnectFromHost();
        }
        Q_EMIT requestReceived();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
    for (const auto &[name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    if (!response.bodyPieces.isEmpty()) {
        socket->write(out + "Connection: close\r\n\r\n");
        socket->flush();
        Q_EMIT requestReceived();
        writePieces(socket, response.bodyPieces, response.pieceInterval);
        return;
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->disconnectFromHost();
    Q_EMIT requestReceived();
}

void FakeHttpServer::writePieces(QTcpSocket *socket, QList<QByteArray> pieces,
                                 std::chrono::milliseconds interval)
{
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(interval, this, [this, guard, pieces = std::move(pieces), interval]() mutable {
        if (guard.isNull() || guard->state() != QAbstractSocket::ConnectedState) {
            Q_EMIT piecesEnded();
            return;
        }
        guard->write(pieces.takeFirst());
        guard->flush();
        if (pieces.isEmpty()) {
            guard->disconnectFromHost();
            Q_EMIT piecesEnded();
        } else {
            writePieces(guard, std::move(pieces), interval);
        }
    });
}
