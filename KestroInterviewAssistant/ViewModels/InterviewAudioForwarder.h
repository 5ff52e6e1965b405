#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <array>
#include <functional>

class AudioCaptureService;
class WebSocketService;

// The interview's audio on its way to the backend: each microphone chunk
// behind the stream byte 0x00, each system-audio chunk behind 0x01, and the
// candidate's speech start and stop as their messages, the stop held back
// while `holdSpeechStops` says so (manual mode). The capture service
// publishes all of it on the main thread, in capture order, and it is sent
// from there in that order.
class InterviewAudioForwarder : public QObject
{
    Q_OBJECT

public:
    static constexpr quint8 microphoneStreamFlag = 0x00;
    static constexpr quint8 systemStreamFlag = 0x01;

    // Neither service is owned.
    InterviewAudioForwarder(AudioCaptureService &audioCapture, WebSocketService &webSocket,
                            std::function<bool()> holdSpeechStops, QObject *parent = nullptr);

    // Forwards from now on, counting each stream's chunks from 0.
    void start();
    // Forwards nothing more; logs the counts since the last start when any
    // chunk was forwarded.
    void stop();

private:
    void handleMicrophoneChunk(const QByteArray &wav);
    void handleSystemChunk(const QByteArray &wav);
    void handleSpeechStopped(qint64 at);
    void handleSpeechStarted();
    [[nodiscard]] static QCoro::Task<> forwardChunk(QPointer<InterviewAudioForwarder> self,
                                                    QPointer<WebSocketService> webSocket, QByteArray wav,
                                                    quint8 streamFlag);
    [[nodiscard]] static QCoro::Task<> sendSpeechStart(QPointer<WebSocketService> webSocket);
    [[nodiscard]] static QCoro::Task<> sendSpeechStop(QPointer<WebSocketService> webSocket, qint64 at);

    AudioCaptureService &m_audioCapture;
    WebSocketService &m_webSocket;
    std::function<bool()> m_holdSpeechStops;
    std::array<QMetaObject::Connection, 4> m_connections;
    qint64 m_micSendCount = 0;
    qint64 m_systemSendCount = 0;
};
