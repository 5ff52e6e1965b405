#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include <exception>

// Value types shared by the capture side and the view models that start a
// system-audio capture.

// Parameters of the voice-activity detector. Levels are on the scale of
// normalised float samples (full scale 1.0); counts are in analysis hops.
struct VadConfig
{
    bool enabled = false;
    qint64 hopSize = 0; // at least 1
    float sensitivityRMS = 0.0F;
    float peakThreshold = 0.0F;
    qint64 silenceChunks = 0;
    qint64 minSpeechChunks = 0;
    qint64 preSpeechChunks = 0; // not negative
    float noiseGateThreshold = 0.0F;
    qint64 maxRecordingDurationSecs = 0;

    // What both starters of a system-audio capture pass (durations at 48 kHz:
    // 21.3 ms hops, 0.96 s of silence ends an utterance, 149 ms of speech to
    // report one, 256 ms of pre-roll, cut after 180 s).
    [[nodiscard]] static VadConfig standard();

    friend bool operator==(const VadConfig &, const VadConfig &) = default;
};

// How a system-audio capture publishes what it hears.
enum class AudioCaptureMode {
    vad,          // one WAV per detected utterance, plus speech start/end
    continuous,   // collected in the service's buffer; nothing published
    rawStreaming, // 80 ms WAV chunks; the detector only drives speech start/end
};

[[nodiscard]] inline size_t qHash(AudioCaptureMode mode, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(mode), seed);
}

// The case name, as log lines show the mode.
[[nodiscard]] QString caseName(AudioCaptureMode mode);

// One row of the input or output device list.
struct AudioDevice
{
    QString id; // the system's device identifier; what the audio settings store
    QString name;
    bool isDefault = false;

    friend bool operator==(const AudioDevice &, const AudioDevice &) = default;
};

// Raised by the capture and screenshot operations. Errors of the platform
// itself are passed through as they are, not wrapped in this type.
class CaptureError : public std::exception
{
public:
    enum class Code {
        noDisplay,
        noPermission,
        noMicrophone,
    };

    explicit CaptureError(Code code) noexcept
        : m_code(code)
    {}

    [[nodiscard]] Code code() const noexcept { return m_code; }
    // The fixed English text shown to the user and written into log lines.
    [[nodiscard]] QString localizedDescription() const;
    // The same text in UTF-8.
    [[nodiscard]] const char *what() const noexcept override;
    // The case name, the error's plain text form.
    [[nodiscard]] QString caseName() const;

    friend bool operator==(const CaptureError &a, const CaptureError &b) noexcept
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

[[nodiscard]] inline size_t qHash(CaptureError::Code code, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(code), seed);
}

[[nodiscard]] inline size_t qHash(const CaptureError &error, size_t seed = 0) noexcept
{
    return qHash(error.code(), seed);
}
