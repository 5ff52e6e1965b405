#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// A small HTTP/1.1 server on 127.0.0.1 (port 0) for the stand-in services:
// it reads whole requests, records them, and answers each through a handler
// the test installs. Every answer closes its connection.
struct FakeHttpRequest
{
    QByteArray method;
    QByteArray target; // as sent: path and query, still encoded
    QByteArray path;   // encoded path without the query
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    [[nodiscard]] std::optional<QByteArray> header(const QByteArray &name) const;
    [[nodiscard]] QList<QByteArray> headerValues(const QByteArray &name) const;
    // The form fields of an urlencoded body ("+" is not a blank here).
    [[nodiscard]] QHash<QString, QString> formFields() const;
    // The value of a cookie of the "Cookie" header.
    [[nodiscard]] std::optional<QByteArray> cookie(const QByteArray &name) const;
};

struct FakeHttpResponse
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When not empty, the body goes out as these pieces instead: one write
    // each, pieceInterval apart, with no Content-Length, so that the client
    // reads them separately; closing the connection ends the body.
    QList<QByteArray> bodyPieces;
    std::chrono::milliseconds pieceInterval{5};
    // No answer at all: the connection is closed (or reset) once the request
    // has arrived.
    enum class Drop { none, close, reset };
    Drop drop = Drop::none;

    [[nodiscard]] static FakeHttpResponse json(int status, const QJsonObject &object);
    [[nodiscard]] static FakeHttpResponse raw(int status, QByteArray contentType, QByteArray body);
    [[nodiscard]] static FakeHttpResponse dropped(Drop how);
};

class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1 with a port the system picks.
    bool listen();
    // Stops accepting: later requests fail to connect.
    void close();
    [[nodiscard]] quint16 port() const { return m_port; }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    [[nodiscard]] const QList<FakeHttpRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // When off, no request is kept: a stand-in that runs for hours must not
    // grow with every token refresh.
    void setRecording(bool recording) { m_recording = recording; }

Q_SIGNALS:
    void requestReceived();
    // A body written in pieces has ended: its last piece went out, or the
    // client went away before.
    void piecesEnded();

private:
    void onNewConnection();
    void serve(QTcpSocket *socket);
    void writePieces(QTcpSocket *socket, QList<QByteArray> pieces, std::chrono::milliseconds interval);

    QTcpServer m_server;
    quint16 m_port = 0;
    Handler m_handler;
    QList<FakeHttpRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_recording = true;
};
