#include "ViewModels/SystemAudioViewModel.h"

#include "Models/APIError.h"
#include "Models/AudioModels.h"
#include "Platform/SystemSettings.h"
#include "Services/AudioCaptureService.h"
#include "Services/WebSocketService.h"
#include "Utilities/ErrorText.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcSystemAudio, "kestro.systemaudio")

SystemAudioViewModel::SystemAudioViewModel(AudioCaptureService &audioCapture, WebSocketService &webSocket,
                                           SystemSettings &systemSettings, QObject *parent)
    : QObject(parent)
    , m_isCapturing(audioCapture.isCapturing())
    , m_audioCapture(audioCapture)
    , m_webSocket(webSocket)
    , m_systemSettings(systemSettings)
{
    connect(&m_audioCapture, &AudioCaptureService::isCapturingChanged, this,
            &SystemAudioViewModel::setIsCapturing);
    connect(&m_audioCapture, &AudioCaptureService::speechDetected, this,
            &SystemAudioViewModel::handleSpeechDetected);
}

SystemAudioViewModel::~SystemAudioViewModel() = default;

QVariant SystemAudioViewModel::errorValue() const
{
    return m_error ? QVariant(*m_error) : QVariant();
}

void SystemAudioViewModel::startCapture()
{
    (void)runStartCapture(this, &m_audioCapture);
}

QCoro::Task<> SystemAudioViewModel::runStartCapture(QPointer<SystemAudioViewModel> self,
                                                    QPointer<AudioCaptureService> audioCapture)
{
    const bool granted = co_await audioCapture->checkPermission();
    if (!self || !audioCapture) {
        co_return;
    }
    self->setPermissionGranted(granted);
    if (!granted) {
        self->m_systemSettings.openPrivacyPane(SystemSettings::privacyScreenCapture);
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await audioCapture->startCapture(AudioCaptureMode::vad, VadConfig::standard());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        self->setError(describeError(failure));
    }
}

void SystemAudioViewModel::handleSpeechDetected(const QByteArray &wav)
{
    if (m_interviewOwnsAudio) {
        return;
    }
    (void)sendUtterance(&m_webSocket, wav);
}

QCoro::Task<> SystemAudioViewModel::sendUtterance(QPointer<WebSocketService> webSocket, QByteArray wav)
{
    std::exception_ptr failure;
    try {
        if (!webSocket) {
            throw URLError::notConnected();
        }
        co_await webSocket->sendBinary(std::move(wav), candidateStreamFlag);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCWarning(lcSystemAudio).noquote()
            << QStringLiteral("[SystemAudio] sendBinary failed: %1").arg(describeError(failure));
    }
}

void SystemAudioViewModel::setIsCapturing(bool capturing)
{
    m_isCapturing = capturing;
    Q_EMIT isCapturingChanged();
}

void SystemAudioViewModel::setError(const std::optional<QString> &error)
{
    m_error = error;
    Q_EMIT errorChanged();
}

void SystemAudioViewModel::setPermissionGranted(bool granted)
{
    m_permissionGranted = granted;
    Q_EMIT permissionGrantedChanged();
}
