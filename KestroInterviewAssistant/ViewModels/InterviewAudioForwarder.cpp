#include "ViewModels/InterviewAudioForwarder.h"

#include "Models/APIError.h"
#include "Services/AudioCaptureService.h"
#include "Services/WebSocketService.h"
#include "Utilities/ErrorText.h"

#include <QLoggingCategory>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcInterview)

namespace {

void logInfo(const QString &line)
{
    qCInfo(lcInterview).noquote() << line;
}

void logWarning(const QString &line)
{
    qCWarning(lcInterview).noquote() << line;
}

} // namespace

InterviewAudioForwarder::InterviewAudioForwarder(AudioCaptureService &audioCapture,
                                                 WebSocketService &webSocket,
                                                 std::function<bool()> holdSpeechStops, QObject *parent)
    : QObject(parent)
    , m_audioCapture(audioCapture)
    , m_webSocket(webSocket)
    , m_holdSpeechStops(std::move(holdSpeechStops))
{}

void InterviewAudioForwarder::start()
{
    stop();
    m_micSendCount = 0;
    m_systemSendCount = 0;
    logInfo(QStringLiteral("[Interview] Starting dual audio forwarding (mic=0x00, system=0x01)"));
    m_connections = {
        connect(&m_audioCapture, &AudioCaptureService::micAudioDetected, this,
                &InterviewAudioForwarder::handleMicrophoneChunk),
        connect(&m_audioCapture, &AudioCaptureService::speechDetected, this,
                &InterviewAudioForwarder::handleSystemChunk),
        connect(&m_audioCapture, &AudioCaptureService::candidateSpeechStopped, this,
                &InterviewAudioForwarder::handleSpeechStopped),
        connect(&m_audioCapture, &AudioCaptureService::candidateSpeechStarted, this,
                &InterviewAudioForwarder::handleSpeechStarted),
    };
}

void InterviewAudioForwarder::stop()
{
    for (QMetaObject::Connection &connection : m_connections) {
        disconnect(connection);
        connection = {};
    }
    if (m_micSendCount >= 1 || m_systemSendCount >= 1) {
        logInfo(QStringLiteral("[Interview] Stopped audio forwarding (mic=%1, system=%2 chunks)")
                    .arg(m_micSendCount)
                    .arg(m_systemSendCount));
    }
}

void InterviewAudioForwarder::handleMicrophoneChunk(const QByteArray &wav)
{
    const qint64 n = ++m_micSendCount;
    if (n < 4 || n % 100 == 0) {
        logInfo(QStringLiteral("[Interview] Mic chunk #%1 (%2 bytes, flag=0x00)").arg(n).arg(wav.size()));
    }
    (void)forwardChunk(this, &m_webSocket, wav, microphoneStreamFlag);
}

void InterviewAudioForwarder::handleSystemChunk(const QByteArray &wav)
{
    const qint64 n = ++m_systemSendCount;
    if (n < 4 || n % 100 == 0) {
        logInfo(QStringLiteral("[Interview] System chunk #%1 (%2 bytes, flag=0x01)").arg(n).arg(wav.size()));
    }
    (void)forwardChunk(this, &m_webSocket, wav, systemStreamFlag);
}

QCoro::Task<> InterviewAudioForwarder::forwardChunk(QPointer<InterviewAudioForwarder> self,
                                                    QPointer<WebSocketService> webSocket, QByteArray wav,
                                                    quint8 streamFlag)
{
    std::exception_ptr failure;
    try {
        if (!webSocket) {
            throw URLError::notConnected();
        }
        co_await webSocket->sendBinary(std::move(wav), streamFlag);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) {
        co_return;
    }
    // About one line per hundred chunks on a broken connection.
    const bool microphone = streamFlag == microphoneStreamFlag;
    const qint64 count = microphone ? self->m_micSendCount : self->m_systemSendCount;
    if (count % 100 == 1) {
        logWarning((microphone ? QStringLiteral("[Interview] mic sendBinary failed: %1")
                               : QStringLiteral("[Interview] system sendBinary failed: %1"))
                       .arg(describeError(failure)));
    }
}

void InterviewAudioForwarder::handleSpeechStopped(qint64 at)
{
    if (m_holdSpeechStops && m_holdSpeechStops()) {
        logInfo(QStringLiteral("[Interview] manual: VAD stop suppressed at=%1").arg(at));
        return;
    }
    (void)sendSpeechStop(&m_webSocket, at);
}

void InterviewAudioForwarder::handleSpeechStarted()
{
    (void)sendSpeechStart(&m_webSocket);
}

QCoro::Task<> InterviewAudioForwarder::sendSpeechStart(QPointer<WebSocketService> webSocket)
{
    std::exception_ptr failure;
    try {
        if (!webSocket) {
            throw URLError::notConnected();
        }
        co_await webSocket->sendCandidateSpeechStart();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logWarning(
            QStringLiteral("[Interview] sendCandidateSpeechStart failed: %1").arg(describeError(failure)));
    }
}

QCoro::Task<> InterviewAudioForwarder::sendSpeechStop(QPointer<WebSocketService> webSocket, qint64 at)
{
    std::exception_ptr failure;
    try {
        if (!webSocket) {
            throw URLError::notConnected();
        }
        co_await webSocket->sendCandidateSpeechStop(at);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logWarning(
            QStringLiteral("[Interview] sendCandidateSpeechStop failed: %1").arg(describeError(failure)));
    }
}
