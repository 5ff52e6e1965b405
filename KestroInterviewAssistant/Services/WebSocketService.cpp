#include "Services/WebSocketService.h"

#include "Models/APIError.h"
#include "Services/AudioLatencyTrace.h"
#include "Services/KestroAPIService.h"
#include "Utilities/ErrorText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcWS, "kestro.ws")

namespace {

// The machine identity names this computer to the backend for good, so log
// lines carry only enough of it to tell two apart.
QString maskedIdentity(const QString &identity)
{
    return identity.size() > 8 ? identity.left(4) + QStringLiteral("…") : QStringLiteral("…");
}

void logInfo(const QString &line)
{
    qCInfo(lcWS).noquote() << line;
}

void logWarning(const QString &line)
{
    qCWarning(lcWS).noquote() << line;
}

// "30" for 30 s, "0.2" for 200 ms.
QString secondsText(std::chrono::milliseconds duration)
{
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 6);
}

// Qt 6.4 reports a refused upgrade only in the error text, as "Unhandled http
// status code: 401 (Unauthorized)".
bool isUnauthorizedUpgrade(const QString &errorText)
{
    static const QRegularExpression pattern(QStringLiteral(R"(status code:\s*401\b)"));
    return pattern.match(errorText).hasMatch();
}

} // namespace

WebSocketService::WebSocketService(WebSocketTiming timing, QObject *parent)
    : QObject(parent)
    , m_timing(std::move(timing))
{
    m_pingTimer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, &WebSocketService::sendPing);
    m_openTimer.setSingleShot(true);
    QObject::connect(&m_openTimer, &QTimer::timeout, this, &WebSocketService::handleOpenTimeout);
    m_countdownTimer.setSingleShot(true);
    m_countdownTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_countdownTimer, &QTimer::timeout, this, &WebSocketService::countdownStep);
}

WebSocketService::~WebSocketService()
{
    // Sockets report their end while they go; nothing here may hear it.
    const QList<QWebSocket *> sockets = findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly);
    for (QWebSocket *socket : sockets) {
        QObject::disconnect(socket, nullptr, this, nullptr);
    }
}

void WebSocketService::setAPIService(KestroAPIService *apiService)
{
    m_apiService = apiService;
}

void WebSocketService::setAuth(SessionTokenProvider *auth)
{
    m_auth = SessionTokenLink(auth);
}

QCoro::Task<> WebSocketService::connect(const QString &baseURL)
{
    m_currentBaseURL = baseURL;
    m_reconnectAttempts = 0;
    return performConnect(this);
}

QCoro::Task<> WebSocketService::performConnect(QPointer<WebSocketService> self)
{
    // An attempt still waiting for its token is opening too: a second one
    // would open a second socket beside it (the launch and the sign-in
    // observer both connect a kept sign-in). The waiting attempt reads the
    // base URL once its token is in, so a new address still applies.
    if (self->m_isConnecting || self->m_awaitingToken) {
        logInfo(QStringLiteral("[WS] Already connecting — skipping duplicate"));
        co_return;
    }
    if (!self->m_currentBaseURL || self->m_currentBaseURL->isEmpty()) {
        co_return;
    }
    SessionTokenProvider *auth = self->m_auth.get();
    if (auth == nullptr) {
        logInfo(QStringLiteral("[WS] Not signed in — abort connect"));
        co_return;
    }

    const quint64 generation = self->m_disconnectGeneration;
    self->m_awaitingToken = true;
    QString token;
    std::exception_ptr failure;
    bool signedOut = false;
    try {
        token = co_await auth->getFreshJWT();
    } catch (const NotSignedInError &) {
        signedOut = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // A disconnect in the meantime already let go of this attempt, and a
    // newer one may be waiting now.
    if (generation == self->m_disconnectGeneration) {
        self->m_awaitingToken = false;
    }
    if (signedOut) {
        logInfo(QStringLiteral("[WS] Not signed in — abort connect"));
        co_return;
    }
    if (failure) {
        logWarning(QStringLiteral("[WS] Failed to get JWT: %1").arg(describeError(failure)));
        self->setAuthError(QStringLiteral("Could not fetch session token"));
        co_return;
    }
    if (generation != self->m_disconnectGeneration) {
        // Disconnected while the token was on its way.
        co_return;
    }

    const QUrl url = socketURL(*self->m_currentBaseURL, token);
    if (!url.isValid()) {
        logWarning(QStringLiteral("[WS] Invalid URL"));
        co_return;
    }
    self->openSocket(url, token);
}

QUrl WebSocketService::socketURL(const QString &baseURL, const QString &token)
{
    QString address = baseURL;
    address.replace(QStringLiteral("https://"), QStringLiteral("wss://"));
    address.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
    address += QStringLiteral("/ws");
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        return {};
    }
    // The token replaces any query of the base URL.
    url.setQuery(QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)),
                 QUrl::StrictMode);
    return url;
}

void WebSocketService::openSocket(const QUrl &url, const QString &token)
{
    m_isConnecting = true;
    m_didHandleDisconnect = false;
    cleanupConnection();
    m_intentionalDisconnect = false;
    m_connectionTime.reset();
    m_token = token;

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageSize);
    socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageSize);
    m_webSocketTask = socket;
    m_activeTaskIdentifier = ++m_lastTaskIdentifier;
    attachSocket(socket, m_activeTaskIdentifier);
    // Only the host: the address carries the token.
    const QString host = url.host();
    logInfo(QStringLiteral("[WS] Opening connection to %1")
                .arg(host.isEmpty() ? QStringLiteral("unknown") : host));
    m_openTimer.start(m_timing.openTimeout);
    socket->open(url);
}

void WebSocketService::attachSocket(QWebSocket *socket, int taskIdentifier)
{
    // Every report of the socket is handled after the signal has returned, like
    // the platform's callbacks, and is ignored once the socket was replaced.
    QObject::connect(socket, &QWebSocket::connected, this, [this, taskIdentifier] {
        QMetaObject::invokeMethod(
            this, [this, taskIdentifier] { handleOpened(taskIdentifier); }, Qt::QueuedConnection);
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket, taskIdentifier] {
        const int code = static_cast<int>(socket->closeCode());
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
            logWarning(QStringLiteral("[WS] A message of more than %1 bytes was refused")
                           .arg(maxIncomingMessageSize));
        }
        QMetaObject::invokeMethod(
            this, [this, taskIdentifier, code] { handleClosed(taskIdentifier, code); }, Qt::QueuedConnection);
    });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     [this, socket, taskIdentifier](QAbstractSocket::SocketError) {
                         const QString text = socket->errorString();
                         QMetaObject::invokeMethod(
                             this, [this, taskIdentifier, text] { handleTaskError(taskIdentifier, text); },
                             Qt::QueuedConnection);
                     });
    // Only the current socket's figures count; a replaced one is going.
    QObject::connect(socket, &QWebSocket::bytesWritten, this, [this, taskIdentifier](qint64 count) {
        if (taskIdentifier == m_activeTaskIdentifier) {
            m_bytesWritten += count;
        }
    });
    QObject::connect(socket, &QWebSocket::pong, this, [this, taskIdentifier](quint64, const QByteArray &) {
        if (taskIdentifier == m_activeTaskIdentifier) {
            m_pongPending = false;
        }
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, taskIdentifier](const QString &text) {
                         QMetaObject::invokeMethod(
                             this,
                             [this, taskIdentifier, text] {
                                 if (taskIdentifier == m_activeTaskIdentifier) {
                                     handleTextMessage(text);
                                 }
                             },
                             Qt::QueuedConnection);
                     });
    // Binary frames from the server carry nothing for the client.
}

void WebSocketService::cleanupConnection()
{
    m_binarySendAllowed = false;
    m_pingTimer.stop();
    m_pongPending = false;
    m_stallNoticed = false;
    m_bytesWritten = 0;
    m_writeMarks.clear();
    m_openTimer.stop();
    if (QWebSocket *socket = m_webSocketTask) {
        m_webSocketTask.clear();
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        } else {
            // Nothing to say goodbye on yet.
            socket->abort();
        }
        socket->deleteLater();
    }
    // The identifier stays: what the cancelled socket reports still counts
    // until a new socket replaces it.
}

void WebSocketService::startPingTimer()
{
    m_pingTimer.stop();
    m_pingTimer.start(m_timing.pingInterval);
}

void WebSocketService::sendPing()
{
    QWebSocket *socket = openSocketOrNull();
    if (socket == nullptr) {
        return;
    }
    // A backend that stopped reading never says so: the socket stays open
    // while what is sent piles up. Unanswered pings and writes that do not
    // drain end such a connection.
    if (m_pongPending) {
        handleStalled(QStringLiteral("no pong within %1 s").arg(secondsText(m_timing.pingInterval)));
        return;
    }
    if (!checkWriteProgress()) {
        return;
    }
    m_pongPending = true;
    socket->ping();
}

bool WebSocketService::checkWriteProgress()
{
    QWebSocket *socket = openSocketOrNull();
    if (socket == nullptr) {
        return true;
    }
    const qint64 waiting = socket->bytesToWrite();
    if (waiting == 0) {
        m_writeMarks.clear();
        return true;
    }
    while (!m_writeMarks.empty() && m_writeMarks.front().until <= m_bytesWritten) {
        m_writeMarks.pop_front();
    }
    const std::chrono::milliseconds time = now();
    if (!m_writeMarks.empty() && time - m_writeMarks.front().at >= m_timing.pingInterval) {
        handleStalled(QStringLiteral("%1 bytes not taken within %2 s")
                          .arg(waiting)
                          .arg(secondsText(m_timing.pingInterval)));
        return false;
    }
    // A mark every eighth of the deadline: the queue is noticed within
    // 1.125 deadlines of its oldest byte, with at most nine marks kept.
    if (m_writeMarks.empty() || time - m_writeMarks.back().at >= m_timing.pingInterval / 8) {
        m_writeMarks.push_back({m_bytesWritten + waiting, time});
    }
    return true;
}

void WebSocketService::handleStalled(const QString &reason)
{
    if (m_stallNoticed) {
        return;
    }
    m_stallNoticed = true;
    logWarning(QStringLiteral("[WS] Ping failed: %1").arg(reason));
    m_binarySendAllowed = false;
    // Handled after the send or tick that noticed it has returned, like every
    // other end of a connection; ahead of what the aborted socket reports,
    // which is then absorbed as a duplicate.
    const int taskIdentifier = m_activeTaskIdentifier;
    QMetaObject::invokeMethod(
        this,
        [this, taskIdentifier] {
            if (taskIdentifier == m_activeTaskIdentifier) {
                handleDisconnect();
            }
        },
        Qt::QueuedConnection);
    // What waits on the socket goes now, and so does the connection the
    // backend may still hold.
    if (QWebSocket *socket = m_webSocketTask) {
        socket->abort();
    }
}

qint64 WebSocketService::bytesWaiting() const
{
    const QWebSocket *socket = m_webSocketTask;
    return socket != nullptr ? socket->bytesToWrite() : 0;
}

void WebSocketService::handleOpened(int taskIdentifier)
{
    if (taskIdentifier != m_activeTaskIdentifier) {
        logInfo(QStringLiteral("[WS] Ignoring didOpen for stale task %1 (active: %2)")
                    .arg(taskIdentifier)
                    .arg(m_activeTaskIdentifier));
        return;
    }
    logInfo(QStringLiteral("[WS] Connected (task %1), reconnectAttempts=%2")
                .arg(taskIdentifier)
                .arg(m_reconnectAttempts));
    cancelCountdown();
    m_openTimer.stop();
    m_isConnecting = false;
    m_didHandleDisconnect = false;
    m_connectionTime = now();
    setIsConnected(true);
    setIsReconnecting(false);
    setAuthError(std::nullopt);
    setReconnectCountdown(0);
    setCurrentAttempt(0);
    if (taskIdentifier != m_activeTaskIdentifier || m_webSocketTask.isNull()) {
        return; // a subscriber replaced or closed the connection meanwhile
    }
    startPingTimer();
    if (m_apiService) {
        (void)performPostConnectSessionHandshake(this, m_apiService, taskIdentifier);
    } else {
        logWarning(QStringLiteral("[WS] No KestroAPIService — cannot run session handshake"));
    }
}

void WebSocketService::handleClosed(int taskIdentifier, int closeCode)
{
    if (taskIdentifier != m_activeTaskIdentifier || taskIdentifier == m_refusedTaskIdentifier) {
        return;
    }
    logInfo(QStringLiteral("[WS] Connection closed with code: %1").arg(closeCode));
    handleDisconnect();
}

void WebSocketService::handleTaskError(int taskIdentifier, const QString &errorText)
{
    if (taskIdentifier != m_activeTaskIdentifier || taskIdentifier == m_refusedTaskIdentifier) {
        return;
    }
    if (isUnauthorizedUpgrade(errorText)) {
        // The token was refused: no reconnection with it, and no lost-connection
        // event; the next connect cleans up.
        logWarning(QStringLiteral("[WS] Authentication failed (401) — invalidating JWT"));
        m_refusedTaskIdentifier = taskIdentifier;
        m_openTimer.stop();
        if (SessionTokenProvider *auth = m_auth.get()) {
            auth->invalidateCachedJWT();
        }
        m_isConnecting = false;
        setAuthError(QStringLiteral("Authentication failed — please sign in again."));
        setIsConnected(false);
        return;
    }
    logWarning(QStringLiteral("[WS] Task completed with error: %1").arg(redacted(errorText)));
    handleDisconnect();
}

void WebSocketService::handleOpenTimeout()
{
    QWebSocket *socket = m_webSocketTask;
    if (!m_isConnecting || socket == nullptr || socket->state() == QAbstractSocket::ConnectedState) {
        return; // opened, failed or replaced meanwhile
    }
    logWarning(QStringLiteral("[WS] Task completed with error: The request timed out."));
    // Ends the attempt; what the socket still reports is absorbed as a
    // duplicate.
    socket->abort();
    handleDisconnect();
}

void WebSocketService::handleDisconnect()
{
    if (m_intentionalDisconnect) {
        logInfo(QStringLiteral("[WS] Intentional disconnect — not reconnecting"));
        return;
    }
    if (m_didHandleDisconnect) {
        logInfo(QStringLiteral("[WS] Disconnect already handled — ignoring duplicate"));
        return;
    }
    m_didHandleDisconnect = true;
    m_isConnecting = false;
    m_binarySendAllowed = false;
    m_openTimer.stop();
    setIsConnected(false);

    QPointer<WebSocketService> self(this);
    Q_EMIT disconnected();
    if (!self || m_intentionalDisconnect) {
        return; // a subscriber disconnected for good
    }

    m_pingTimer.stop();
    // Only a connection that opened and lasted resets the backoff.
    if (m_connectionTime && now() - *m_connectionTime >= std::chrono::milliseconds(static_cast<qint64>(
                                                             minStableConnectionSecs * 1000))) {
        m_reconnectAttempts = 0;
    }
    if (!m_authError) {
        attemptReconnect();
    }
}

void WebSocketService::attemptReconnect()
{
    const int n = m_reconnectAttempts;
    if (n >= maxReconnectAttempts) {
        logWarning(QStringLiteral("[WS] Max reconnect attempts reached"));
        setIsReconnecting(false);
        setReconnectCountdown(0);
        return;
    }
    m_reconnectAttempts = n + 1;
    const int delay = static_cast<int>(std::min(std::pow(2.0, n), maxBackoffSecs));
    logInfo(QStringLiteral("[WS] Reconnecting in %1 seconds (attempt %2/%3)")
                .arg(delay)
                .arg(n + 1)
                .arg(maxReconnectAttempts));
    setIsReconnecting(true);
    setCurrentAttempt(m_reconnectAttempts);
    setReconnectCountdown(delay);
    m_countdownRemaining = delay;
    countdownStep();
}

void WebSocketService::countdownStep()
{
    if (m_countdownRemaining > 0) {
        setReconnectCountdown(m_countdownRemaining);
        --m_countdownRemaining;
        m_countdownTimer.start(m_timing.second);
        return;
    }
    setReconnectCountdown(0);
    (void)performConnect(this);
}

void WebSocketService::cancelCountdown()
{
    m_countdownTimer.stop();
    m_countdownRemaining = 0;
}

void WebSocketService::manualReconnect()
{
    logInfo(QStringLiteral("[WS] Manual reconnect triggered"));
    cancelCountdown();
    m_reconnectAttempts = 0;
    setReconnectCountdown(0);
    setCurrentAttempt(0);
    setIsReconnecting(false);
    setAuthError(std::nullopt);
    (void)performConnect(this);
}

void WebSocketService::disconnect()
{
    m_intentionalDisconnect = true;
    ++m_disconnectGeneration;
    // An attempt waiting for its token gives up when it comes (the
    // generation), and no longer holds off the next connect.
    m_awaitingToken = false;
    cancelCountdown();
    cleanupConnection();
    setIsConnected(false);
    setIsReconnecting(false);
    m_isConnecting = false;
}

QCoro::Task<> WebSocketService::performPostConnectSessionHandshake(QPointer<WebSocketService> self,
                                                                   QPointer<KestroAPIService> api,
                                                                   int taskIdentifier)
{
    if (!api) {
        co_return;
    }
    try {
        co_await api->ensureMachineSession();
        if (!self || !api) {
            co_return;
        }
        // The announcement belongs to the socket that opened: a socket that
        // replaced it meanwhile runs a handshake of its own.
        if (!self->isActiveSocket(taskIdentifier)) {
            logInfo(QStringLiteral("[WS] Session handshake of replaced task %1 dropped").arg(taskIdentifier));
            co_return;
        }
        const QString identity = api->getMachineId();
        co_await self->send(WSCommand::setSession(identity));
        logInfo(QStringLiteral("[WS] Sent set_session %1 — waiting for server confirmation")
                    .arg(maskedIdentity(identity)));
    } catch (...) {
        // No retry: the socket stays up unconfirmed, and audio stays blocked.
        if (self) {
            logWarning(QStringLiteral("[WS] Initial session handshake failed: %1")
                           .arg(describeError(std::current_exception())));
        }
    }
}

void WebSocketService::handleTextMessage(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return;
    }
    const QJsonObject message = document.object();
    const QJsonValue type = message.value(QStringLiteral("type"));
    if (!type.isString()) {
        return;
    }
    logInfo(QStringLiteral("[WS] Received: %1").arg(type.toString()));
    if (const std::optional<WSServerMessageType> kind = fromRawValue<WSServerMessageType>(type.toString())) {
        dispatch(*kind, message);
    }
}

void WebSocketService::confirmSession()
{
    // Open before the event goes out, so that its subscribers can send audio.
    m_binarySendAllowed = true;
    m_reconnectAttempts = 0;
    setCurrentAttempt(0);
}

void WebSocketService::dispatch(WSServerMessageType type, const QJsonObject &message)
{
    const auto stringMember = [&message](const char *key) -> std::optional<QString> {
        const QJsonValue value = message.value(QLatin1StringView(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    const auto objectMember = [&message](const char *key) -> std::optional<QJsonObject> {
        const QJsonValue value = message.value(QLatin1StringView(key));
        return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
    };

    switch (type) {
    case WSServerMessageType::sessionResumed: {
        const SessionResumedPayload payload = SessionResumedPayload::fromMessage(message);
        logInfo(QStringLiteral("[WS] Session resumed (interview_id: %1)")
                    .arg(payload.interviewId.value_or(QStringLiteral("nil"))));
        confirmSession();
        Q_EMIT sessionResumed(payload);
        break;
    }
    case WSServerMessageType::setSession:
        logInfo(QStringLiteral("[WS] Fresh session confirmed"));
        confirmSession();
        Q_EMIT sessionFresh();
        break;
    case WSServerMessageType::chatChunk:
        if (const auto text = stringMember("text")) {
            Q_EMIT chatChunk(*text);
        }
        break;
    case WSServerMessageType::chatDone:
        Q_EMIT chatComplete();
        break;
    case WSServerMessageType::audioAck:
        break;
    case WSServerMessageType::assessmentChunk:
        if (const auto text = stringMember("text")) {
            Q_EMIT assessmentChunk(*text);
        }
        break;
    case WSServerMessageType::assessmentDone:
    case WSServerMessageType::assessment:
        Q_EMIT assessmentComplete(message);
        break;
    case WSServerMessageType::endInterviewAck:
        Q_EMIT endInterviewAck();
        break;
    case WSServerMessageType::chatQuestions:
        if (const auto questions = objectMember("questions")) {
            Q_EMIT interviewQuestions(*questions);
        }
        break;
    case WSServerMessageType::chatInterviewPlan:
        if (const auto plan = objectMember("plan")) {
            Q_EMIT interviewPlan(*plan);
        }
        break;
    case WSServerMessageType::requestActiveQuestion:
        Q_EMIT requestActiveQuestion();
        break;
    case WSServerMessageType::processingStatus:
        if (const auto stage = stringMember("stage")) {
            Q_EMIT processingStatus(*stage);
        }
        break;
    case WSServerMessageType::candidateSpeaking:
        Q_EMIT candidateSpeaking();
        break;
    case WSServerMessageType::candidateStoppedSpeaking:
        Q_EMIT candidateStoppedSpeaking();
        break;
    case WSServerMessageType::setEnglishAssessment: {
        const QJsonValue enabled = message.value(QStringLiteral("enabled"));
        logInfo(QStringLiteral("[WS] set_english_assessment ack: enabled=%1 session_id=%2")
                    .arg(enabled.isBool() && enabled.toBool() ? 1 : 0)
                    .arg(maskedIdentity(stringMember("session_id").value_or(QString()))));
        break;
    }
    case WSServerMessageType::error:
        handleServerError(message);
        break;
    }
}

void WebSocketService::handleServerError(const QJsonObject &message)
{
    const QJsonValue value = message.value(QStringLiteral("message"));
    const QString text = value.isString() ? value.toString() : QStringLiteral("Unknown error");
    logWarning(QStringLiteral("[WS] Server error: %1").arg(text));
    const QString lower = text.toLower();
    if (lower.contains(QStringLiteral("session")) && lower.contains(QStringLiteral("not found"))) {
        handleSessionNotFound();
        return;
    }
    Q_EMIT wsError(text);
}

void WebSocketService::handleSessionNotFound()
{
    if (!m_apiService) {
        logWarning(QStringLiteral("[WS] session_not_found but no API service — emitting sessionNotFound"));
        Q_EMIT sessionNotFound(QStringLiteral("session not found"));
        return;
    }
    logInfo(QStringLiteral("[WS] Session not found — re-creating via API"));
    (void)recoverSession(this, m_apiService, m_activeTaskIdentifier);
}

QCoro::Task<> WebSocketService::recoverSession(QPointer<WebSocketService> self,
                                               QPointer<KestroAPIService> api, int taskIdentifier)
{
    if (!api) {
        co_return;
    }
    try {
        co_await api->ensureMachineSession();
        if (!self || !api) {
            co_return;
        }
        // A new socket announces its session in its own handshake.
        if (!self->isActiveSocket(taskIdentifier)) {
            co_return;
        }
        const QString identity = api->getMachineId();
        co_await self->send(WSCommand::setSession(identity));
        logInfo(QStringLiteral("[WS] Re-sent set_session after session recovery: %1")
                    .arg(maskedIdentity(identity)));
        co_return;
    } catch (...) {
        if (self) {
            logWarning(QStringLiteral("[WS] Session recovery failed: %1 — notifying observers")
                           .arg(describeError(std::current_exception())));
        }
    }
    if (self) {
        Q_EMIT self->sessionNotFound(QStringLiteral("session recovery failed"));
    }
}

bool WebSocketService::isActiveSocket(int taskIdentifier) const
{
    return taskIdentifier == m_activeTaskIdentifier && !m_webSocketTask.isNull();
}

QWebSocket *WebSocketService::openSocketOrNull() const
{
    QWebSocket *socket = m_webSocketTask;
    // Qt drops a frame on a socket that is not open and reports nothing.
    return socket != nullptr && socket->state() == QAbstractSocket::ConnectedState ? socket : nullptr;
}

void WebSocketService::writeText(QWebSocket *socket, const QByteArray &text)
{
    if (socket->sendTextMessage(QString::fromUtf8(text)) < text.size()) {
        throw URLError(URLError::Code::networkConnectionLost, redacted(socket->errorString()));
    }
    (void)checkWriteProgress();
}

QCoro::Task<> WebSocketService::send(WSCommand command)
{
    QWebSocket *socket = openSocketOrNull();
    if (socket == nullptr) {
        logWarning(QStringLiteral("[WS] Cannot send — no active WebSocket task"));
        throw URLError::notConnected();
    }
    logInfo(QStringLiteral("[WS] Sending: %1").arg(command.type()));
    writeText(socket, command.toJsonText());
    co_return;
}

QCoro::Task<> WebSocketService::sendBinary(QByteArray data, quint8 streamFlag)
{
    if (m_webSocketTask.isNull()) {
        logWarning(QStringLiteral("[WS] sendBinary: no active WebSocket task"));
        throw URLError::notConnected();
    }
    if (!m_binarySendAllowed) {
        logInfo(QStringLiteral("[WS] sendBinary: blocked (session not confirmed) — dropping %1 bytes")
                    .arg(data.size()));
        co_return;
    }
    QWebSocket *socket = openSocketOrNull();
    if (socket == nullptr) {
        logWarning(QStringLiteral("[WS] sendBinary: no active WebSocket task"));
        throw URLError::notConnected();
    }
    QByteArray frame;
    frame.reserve(data.size() + 1);
    frame.append(static_cast<char>(streamFlag));
    frame.append(data);
    if (socket->sendBinaryMessage(frame) < frame.size()) {
        throw URLError(URLError::Code::networkConnectionLost, redacted(socket->errorString()));
    }
    // Onto the wire now rather than at the socket's write notification in the
    // next pass of the event loop: the same bytes, sooner, and one pass of the
    // loop fewer per frame. A failed write is reported by the socket as before.
    socket->flush();
    AudioLatencyTrace::frameWritten(streamFlag, frame.size());
    (void)checkWriteProgress();
}

QCoro::Task<> WebSocketService::sendCandidateSpeechStart()
{
    QWebSocket *socket = openSocketOrNull();
    if (socket == nullptr) {
        logWarning(QStringLiteral("[WS] sendCandidateSpeechStart: no active WebSocket task"));
        throw URLError::notConnected();
    }
    logInfo(QStringLiteral("[WS] Sending: candidate_speech_start"));
    writeText(socket, WSSpeechEvent::startText());
    co_return;
}

QCoro::Task<> WebSocketService::sendCandidateSpeechStop(qint64 at)
{
    QWebSocket *socket = openSocketOrNull();
    if (socket == nullptr) {
        logWarning(QStringLiteral("[WS] sendCandidateSpeechStop: no active WebSocket task"));
        throw URLError::notConnected();
    }
    logInfo(QStringLiteral("[WS] Sending: candidate_speech_stop at=%1").arg(at));
    writeText(socket, WSSpeechEvent::stopText(at));
    co_return;
}

QString WebSocketService::redacted(QString text) const
{
    if (!m_token.isEmpty()) {
        text.replace(m_token, QStringLiteral("<token>"));
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_token)), QStringLiteral("<token>"));
    }
    return text;
}

std::chrono::milliseconds WebSocketService::now() const
{
    if (m_timing.clock) {
        return m_timing.clock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void WebSocketService::setIsConnected(bool value)
{
    m_isConnected = value;
    Q_EMIT isConnectedChanged(m_isConnected);
}

void WebSocketService::setIsReconnecting(bool value)
{
    m_isReconnecting = value;
    Q_EMIT isReconnectingChanged(m_isReconnecting);
}

void WebSocketService::setAuthError(std::optional<QString> value)
{
    m_authError = std::move(value);
    Q_EMIT authErrorChanged(m_authError);
}

void WebSocketService::setReconnectCountdown(int value)
{
    m_reconnectCountdown = value;
    Q_EMIT reconnectCountdownChanged(m_reconnectCountdown);
}

void WebSocketService::setCurrentAttempt(int value)
{
    m_currentAttempt = value;
    Q_EMIT currentAttemptChanged(m_currentAttempt);
}
