#include "Models/AudioModels.h"

VadConfig VadConfig::standard()
{
    return VadConfig{
        .enabled = true,
        .hopSize = 1024,
        .sensitivityRMS = 0.012F,
        .peakThreshold = 0.035F,
        .silenceChunks = 45,
        .minSpeechChunks = 7,
        .preSpeechChunks = 12,
        .noiseGateThreshold = 0.003F,
        .maxRecordingDurationSecs = 180,
    };
}

QString caseName(AudioCaptureMode mode)
{
    switch (mode) {
    case AudioCaptureMode::vad:
        return QStringLiteral("vad");
    case AudioCaptureMode::continuous:
        return QStringLiteral("continuous");
    case AudioCaptureMode::rawStreaming:
        return QStringLiteral("rawStreaming");
    }
    return {};
}

QString CaptureError::localizedDescription() const
{
    return QString::fromUtf8(what());
}

const char *CaptureError::what() const noexcept
{
    switch (m_code) {
    case Code::noDisplay:
        return "No display found";
    case Code::noPermission:
        return "Screen recording permission not granted";
    case Code::noMicrophone:
        return "No microphone available";
    }
    return "";
}

QString CaptureError::caseName() const
{
    switch (m_code) {
    case Code::noDisplay:
        return QStringLiteral("noDisplay");
    case Code::noPermission:
        return QStringLiteral("noPermission");
    case Code::noMicrophone:
        return QStringLiteral("noMicrophone");
    }
    return {};
}
