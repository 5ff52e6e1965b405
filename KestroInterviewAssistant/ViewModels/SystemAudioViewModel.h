#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <optional>

class AudioCaptureService;
class SystemSettings;
class WebSocketService;

// The computer's sound output outside an interview: started by the
// system-audio shortcut, it listens in voice-activity mode and sends each
// utterance of the other party to the backend as candidate audio (stream byte
// 0x01). While an interview forwards the audio itself it raises
// interviewOwnsAudio, and nothing is sent from here.
//
// Lives on the main thread; every assignment of a property notifies.
class SystemAudioViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    // Null until a capture start failed.
    Q_PROPERTY(QVariant error READ errorValue NOTIFY errorChanged)
    Q_PROPERTY(bool permissionGranted READ permissionGranted NOTIFY permissionGrantedChanged)

public:
    static constexpr quint8 candidateStreamFlag = 0x01;

    // None of the services is owned.
    SystemAudioViewModel(AudioCaptureService &audioCapture, WebSocketService &webSocket,
                         SystemSettings &systemSettings, QObject *parent = nullptr);
    ~SystemAudioViewModel() override;

    [[nodiscard]] bool isCapturing() const { return m_isCapturing; }
    [[nodiscard]] std::optional<QString> error() const { return m_error; }
    [[nodiscard]] QVariant errorValue() const;
    [[nodiscard]] bool permissionGranted() const { return m_permissionGranted; }

    // Written by the interview engine only.
    [[nodiscard]] bool interviewOwnsAudio() const { return m_interviewOwnsAudio; }
    void setInterviewOwnsAudio(bool owns) { m_interviewOwnsAudio = owns; }

    // Returns at once: checks the screen-recording permission, then starts
    // the system audio in voice-activity mode, or opens the settings page
    // when the permission is missing.
    Q_INVOKABLE void startCapture();

Q_SIGNALS:
    void isCapturingChanged();
    void errorChanged();
    void permissionGrantedChanged();

private:
    [[nodiscard]] static QCoro::Task<> runStartCapture(QPointer<SystemAudioViewModel> self,
                                                       QPointer<AudioCaptureService> audioCapture);
    [[nodiscard]] static QCoro::Task<> sendUtterance(QPointer<WebSocketService> webSocket, QByteArray wav);
    void handleSpeechDetected(const QByteArray &wav);
    void setIsCapturing(bool capturing);
    void setError(const std::optional<QString> &error);
    void setPermissionGranted(bool granted);

    bool m_isCapturing = false;
    std::optional<QString> m_error;
    bool m_permissionGranted = false;
    bool m_interviewOwnsAudio = false;

    AudioCaptureService &m_audioCapture;
    WebSocketService &m_webSocket;
    SystemSettings &m_systemSettings;
};
