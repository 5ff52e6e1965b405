#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QWebSocketProtocol>
#include <QWebSocketServer>

#include <functional>

class QTcpSocket;
class QWebSocket;

// The backend as the client relies on it, on one port of 127.0.0.1: the
// machine-session registration ("POST /api/interview-sessions") and the
// WebSocket ("/ws?token=..."). It answers "set_session" like the real server
// (a fresh or resumed session, or "Session not found" for an unregistered
// one), records everything it receives in order, checks every binary frame,
// and lets the test break things.
class FakeBackend : public QObject
{
    Q_OBJECT

public:
    struct HTTPRequest
    {
        QByteArray method;
        QByteArray target;
        QByteArray authorization;
        QByteArray contentType;
        QByteArray body;
    };

    struct Upgrade
    {
        QByteArray target;
        QString token;
        bool accepted = false;
    };

    enum class EventKind {
        httpRequest,
        upgrade,
        text,
        binary,
        // The server's "set_session" or "session_resumed" went out.
        confirmationSent,
        closed,
    };

    struct Event
    {
        EventKind kind;
        // WebSocket connection number from 1; 0 for plain HTTP.
        int connection = 0;
        QString text;
        QByteArray data;
        // For closed: the close code the client sent.
        int closeCode = 0;
    };

    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    [[nodiscard]] bool listen();
    [[nodiscard]] quint16 port() const;
    // "http://127.0.0.1:<port>"
    [[nodiscard]] QString baseURL() const;

    [[nodiscard]] const QList<Event> &events() const { return m_events; }
    [[nodiscard]] const QList<HTTPRequest> &httpRequests() const { return m_httpRequests; }
    [[nodiscard]] const QList<Upgrade> &upgrades() const { return m_upgrades; }
    // Every text message, parsed; a message that is not a JSON object is an
    // empty object here.
    [[nodiscard]] QList<QJsonObject> textMessages() const;
    [[nodiscard]] QStringList rawTextMessages() const;
    // The "type" of every text message, in order.
    [[nodiscard]] QStringList textTypes() const;
    [[nodiscard]] QList<QByteArray> binaryFrames() const;
    // One line per binary frame that was not a stream byte followed by one
    // complete mono 16-bit WAV file.
    [[nodiscard]] const QStringList &frameFaults() const { return m_frameFaults; }
    [[nodiscard]] int connectionCount() const { return m_lastConnection; }
    [[nodiscard]] int openConnectionCount() const;
    [[nodiscard]] bool isRegistered(const QString &sessionId) const { return m_sessions.contains(sessionId); }

    // Breaking the TCP connection of every open WebSocket.
    void dropConnection();
    // A close frame with the code on every open WebSocket.
    void closeConnection(QWebSocketProtocol::CloseCode code);
    // The server no longer knows any machine session...
    void forgetSession();
    // ... or any running interview.
    void forgetInterview();
    // An "error" whose text says the session is gone, on every open socket.
    void answerSessionNotFound(const QString &text = QStringLiteral("Session not found"));
    // The next token presented (upgrade or registration) gets a 401.
    void refuseNextToken();
    // Statuses for the next registrations, in order; 200 afterwards.
    void setNextHTTPStatus(int status);
    void sendMessage(const QJsonObject &message);
    // To one connection only; false when it is no longer open.
    bool sendMessageTo(int connection, const QJsonObject &message);
    // The session that the last "set_session" on the connection named; empty
    // when none or when the connection is gone.
    [[nodiscard]] QString sessionOf(int connection) const;
    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);
    // Answers the last "set_session" of every open connection, for tests that
    // confirm by hand.
    void confirmSessions();
    // When off, "set_session" gets no answer.
    void setAutoConfirm(bool autoConfirm) { m_autoConfirm = autoConfirm; }
    // When off, every new TCP connection is closed at once.
    void setAcceptConnections(bool accept) { m_acceptConnections = accept; }
    // A backend that hangs: every open WebSocket stops reading its socket for
    // good, so what the client sends piles up in the kernel's buffers and
    // then in the client; pings go unanswered. Later connections are read.
    void stopReading();
    // When off, nothing received is kept (events, requests, upgrades, frame
    // faults): a stand-in that streams audio for hours must not grow with
    // it. The signals still tell everything.
    void setRecording(bool recording) { m_recording = recording; }
    // When set, a token it refuses (registration or upgrade) gets a 401, as
    // the real backend refuses a token the identity service did not issue.
    void setTokenValidator(std::function<bool(const QString &token)> validator)
    {
        m_tokenValidator = std::move(validator);
    }

    // A frame is a stream byte (0 or 1) and a complete mono 16-bit WAV; the
    // empty text when it is, else what is wrong.
    [[nodiscard]] static QString checkFrame(const QByteArray &frame);

Q_SIGNALS:
    void httpRequestReceived();
    void upgraded(int connection);
    void textReceived(int connection, const QJsonObject &message);
    void binaryReceived(int connection, const QByteArray &frame);
    void confirmationSent(int connection);
    void connectionClosed(int connection);

private:
    struct Connection
    {
        int number = 0;
        QPointer<QWebSocket> socket;
        QString sessionId;
        // The TCP connection under the WebSocket.
        QPointer<QTcpSocket> tcp;
    };

    void onNewTcpConnection();
    void onHeadData(QTcpSocket *socket);
    void answerHTTP(QTcpSocket *socket, int status);
    void handleRegistration(QTcpSocket *socket, HTTPRequest request);
    void onNewWebSocket();
    void onText(Connection *connection, const QString &text);
    void onBinary(Connection *connection, const QByteArray &frame);
    void answerSetSession(Connection *connection, const QString &sessionId);
    void sendTo(Connection *connection, const QJsonObject &message);
    void record(Event event);
    [[nodiscard]] bool takeRefusal();
    // The next refusal, or the validator's verdict on the token.
    [[nodiscard]] bool refuses(const QString &token);

    QTcpServer m_tcpServer;
    QWebSocketServer m_webSocketServer;
    QList<Event> m_events;
    QList<HTTPRequest> m_httpRequests;
    QList<Upgrade> m_upgrades;
    QStringList m_frameFaults;
    QList<Connection *> m_connections;
    // Handed to the WebSocket server, not yet upgraded.
    QList<QPointer<QTcpSocket>> m_upgrading;
    int m_lastConnection = 0;
    QSet<QString> m_sessions;
    QHash<QString, QString> m_interviews;
    QList<int> m_nextStatuses;
    bool m_refuseNextToken = false;
    bool m_autoConfirm = true;
    bool m_acceptConnections = true;
    bool m_recording = true;
    std::function<bool(const QString &)> m_tokenValidator;
};
