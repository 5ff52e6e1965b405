#pragma once

#include "Models/WSModels.h"
#include "Services/SessionTokenProvider.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class KestroAPIService;
class QWebSocket;

// The time the connection runs on; tests shrink the second.
struct WebSocketTiming
{
    // One second of the reconnection countdown.
    std::chrono::milliseconds second{1000};
    // Also the deadline of a ping's pong, and how long what was sent may wait
    // for the backend to take it: past either the connection counts as lost.
    std::chrono::milliseconds pingInterval{30000};
    // How long a socket may take to open before the attempt counts as failed;
    // the socket itself would wait for ever on a server that never answers.
    std::chrono::milliseconds openTimeout{60000};
    // A monotonic clock for how long a connection stayed up; the steady clock
    // when empty.
    std::function<std::chrono::milliseconds()> clock;
};

// The one connection to the backend: a WebSocket authenticated by the session
// token in its query, with the session handshake after every open, keep-alive
// pings, reconnection with backoff and a countdown, the outgoing commands and
// audio frames, and one signal per kind of server event.
//
// Everything runs on the thread that owns the service (the main thread); so do
// the callers of the send operations. Each send is written to the socket when
// it is called, so the socket's write queue keeps the order of the calls and
// audio chunks never overtake each other. That queue is bounded by time: a
// backend that has not taken what was sent within a ping interval, or has not
// answered a ping by the next one, has lost its connection.
class WebSocketService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isReconnecting READ isReconnecting NOTIFY isReconnectingChanged)
    Q_PROPERTY(std::optional<QString> authError READ authError NOTIFY authErrorChanged)
    Q_PROPERTY(int reconnectCountdown READ reconnectCountdown NOTIFY reconnectCountdownChanged)
    Q_PROPERTY(int currentAttempt READ currentAttempt NOTIFY currentAttemptChanged)

public:
    static constexpr int maxReconnectAttempts = 10;
    static constexpr double maxBackoffSecs = 30.0;
    static constexpr double minStableConnectionSecs = 5.0;
    static constexpr double pingIntervalSecs = 30.0;
    // What one message from the backend may hold. Its largest are a plan or
    // the questions of an interview, some tens of kilobytes; a message beyond
    // this is refused before it is read into memory or parsed on the main
    // thread, and the connection ends (and resumes) as for any other loss.
    static constexpr qint64 maxIncomingMessageSize = 2 * 1024 * 1024;

    explicit WebSocketService(WebSocketTiming timing = {}, QObject *parent = nullptr);
    ~WebSocketService() override;

    // Set right after creation; neither is owned.
    void setAPIService(KestroAPIService *apiService);
    void setAuth(SessionTokenProvider *auth);

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] bool isReconnecting() const { return m_isReconnecting; }
    [[nodiscard]] std::optional<QString> authError() const { return m_authError; }
    [[nodiscard]] int reconnectCountdown() const { return m_reconnectCountdown; }
    [[nodiscard]] int currentAttempt() const { return m_currentAttempt; }
    // What the current socket holds that the backend has not yet taken, in
    // bytes; bounded by the write deadline (pingInterval).
    [[nodiscard]] qint64 bytesWaiting() const;

    // The socket address for a base URL: "https://" becomes "wss://" and
    // "http://" "ws://" wherever they occur, "/ws" is appended and the query
    // is replaced by the token. Invalid when the text forms no URL.
    [[nodiscard]] static QUrl socketURL(const QString &baseURL, const QString &token);

    // Makes the base URL the connection's, resets the attempt counter and
    // runs one connection attempt; done when the socket was created or the
    // attempt given up, not when the socket opens.
    [[nodiscard]] QCoro::Task<> connect(const QString &baseURL);
    // The user's reconnect: cancels a countdown, clears the authentication
    // error and connects to the last base URL at once.
    Q_INVOKABLE void manualReconnect();
    // Closes the connection for good: no reconnection follows.
    void disconnect();

    // A text command. Throws URLError when no open socket exists.
    [[nodiscard]] QCoro::Task<> send(WSCommand command);
    // The stream byte followed by one WAV chunk as one binary frame; dropped
    // without an error until the server has confirmed the session.
    [[nodiscard]] QCoro::Task<> sendBinary(QByteArray data, quint8 streamFlag);
    [[nodiscard]] QCoro::Task<> sendCandidateSpeechStart();
    // at: the end of speech in milliseconds since 1970.
    [[nodiscard]] QCoro::Task<> sendCandidateSpeechStop(qint64 at);

    // One text frame of the server, as the socket hands it over: at most one
    // event, the one its "type" names; anything unreadable is dropped.
    void handleTextMessage(const QString &text);

Q_SIGNALS:
    void isConnectedChanged(bool isConnected);
    void isReconnectingChanged(bool isReconnecting);
    void authErrorChanged(const std::optional<QString> &authError);
    void reconnectCountdownChanged(int reconnectCountdown);
    void currentAttemptChanged(int currentAttempt);

    void chatChunk(const QString &text);
    void chatComplete();
    void assessmentChunk(const QString &text);
    // The whole "assessment_done" or "assessment" message.
    void assessmentComplete(const QJsonObject &message);
    void sessionResumed(const SessionResumedPayload &payload);
    void sessionFresh();
    void interviewQuestions(const QJsonObject &questions);
    void interviewPlan(const QJsonObject &plan);
    void requestActiveQuestion();
    void endInterviewAck();
    void processingStatus(const QString &stage);
    void candidateSpeaking();
    void candidateStoppedSpeaking();
    // "session recovery failed" or "session not found".
    void sessionNotFound(const QString &reason);
    void wsError(const QString &message);
    // The end of a connection, reported once per connection.
    void disconnected();

private:
    [[nodiscard]] static QCoro::Task<> performConnect(QPointer<WebSocketService> self);
    // Both belong to the socket of the task identifier and send nothing once
    // another socket has replaced it.
    [[nodiscard]] static QCoro::Task<> performPostConnectSessionHandshake(QPointer<WebSocketService> self,
                                                                          QPointer<KestroAPIService> api,
                                                                          int taskIdentifier);
    [[nodiscard]] static QCoro::Task<> recoverSession(QPointer<WebSocketService> self,
                                                      QPointer<KestroAPIService> api, int taskIdentifier);

    void openSocket(const QUrl &url, const QString &token);
    void attachSocket(QWebSocket *socket, int taskIdentifier);
    void cleanupConnection();
    void startPingTimer();
    void sendPing();
    // Notes how far the socket's writes have come; false, and the connection
    // treated as lost, when bytes queued a ping interval ago still wait.
    [[nodiscard]] bool checkWriteProgress();
    // Ends a connection whose backend no longer takes what is sent.
    void handleStalled(const QString &reason);
    void handleOpened(int taskIdentifier);
    void handleClosed(int taskIdentifier, int closeCode);
    void handleTaskError(int taskIdentifier, const QString &errorText);
    void handleOpenTimeout();
    void handleDisconnect();
    void attemptReconnect();
    void countdownStep();
    void cancelCountdown();
    void dispatch(WSServerMessageType type, const QJsonObject &message);
    void handleServerError(const QJsonObject &message);
    void handleSessionNotFound();
    void confirmSession();
    // The socket of the task identifier is still the one sends go to.
    [[nodiscard]] bool isActiveSocket(int taskIdentifier) const;
    // The socket that sends may use: present and open.
    [[nodiscard]] QWebSocket *openSocketOrNull() const;
    void writeText(QWebSocket *socket, const QByteArray &text);
    [[nodiscard]] QString redacted(QString text) const;
    [[nodiscard]] std::chrono::milliseconds now() const;

    void setIsConnected(bool value);
    void setIsReconnecting(bool value);
    void setAuthError(std::optional<QString> value);
    void setReconnectCountdown(int value);
    void setCurrentAttempt(int value);

    bool m_isConnected = false;
    bool m_isReconnecting = false;
    std::optional<QString> m_authError;
    int m_reconnectCountdown = 0;
    int m_currentAttempt = 0;

    WebSocketTiming m_timing;
    QPointer<QWebSocket> m_webSocketTask;
    int m_activeTaskIdentifier = 0;
    int m_lastTaskIdentifier = 0;
    // The socket whose upgrade was refused; what it reports afterwards is moot.
    int m_refusedTaskIdentifier = 0;
    int m_reconnectAttempts = 0;
    std::optional<std::chrono::milliseconds> m_connectionTime;
    QTimer m_pingTimer;
    // A ping went out on the current socket and its pong has not come.
    bool m_pongPending = false;
    // The current socket was found stalled; its end is on its way.
    bool m_stallNoticed = false;
    // Bytes the current socket has handed to the kernel, and marks of
    // (bytes written once everything queued at that time has gone, when).
    qint64 m_bytesWritten = 0;
    struct WriteMark
    {
        qint64 until = 0;
        std::chrono::milliseconds at{0};
    };
    std::deque<WriteMark> m_writeMarks;
    QTimer m_openTimer;
    std::optional<QString> m_currentBaseURL;
    QTimer m_countdownTimer;
    int m_countdownRemaining = 0;
    bool m_intentionalDisconnect = false;
    // Raised by every disconnect(), so that a connect still waiting for its
    // token when the user signed out opens nothing.
    quint64 m_disconnectGeneration = 0;
    // A connect attempt waits for its session token. Only one does at a
    // time: the next starts once it got its token or a disconnect() let go
    // of it.
    bool m_awaitingToken = false;
    bool m_isConnecting = false;
    bool m_didHandleDisconnect = false;
    bool m_binarySendAllowed = false;
    // Kept only to scrub it out of error texts before they are logged.
    QString m_token;
    QPointer<KestroAPIService> m_apiService;
    SessionTokenLink m_auth;
};
