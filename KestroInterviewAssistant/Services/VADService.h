#pragma once

#include "Models/AudioModels.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <span>
#include <vector>

// Decides, on mono float audio, when somebody starts and stops speaking and
// cuts each finished utterance out as one WAV file. Energy and peak over
// fixed-size hops, with a noise gate, a pre-roll before the onset, a silence
// hang-over that ends an utterance, a minimum length below which it is
// dropped and a maximum duration after which it is cut.
//
// Not thread-safe: one thread feeds it, and the callbacks run on that thread
// inside processSamples().
class VADService
{
public:
    // Milliseconds on a monotonic scale; only differences are used.
    using Clock = std::function<qint64()>;

    // Throws std::invalid_argument for a hop size below 1 or a negative
    // pre-roll, as such a detector could never consume its input, and for a
    // maximum duration below one second, which would cut every hop. A maximum
    // duration too long to count in milliseconds never cuts. Without a clock
    // the steady system clock is used.
    VADService(const VadConfig &config, quint32 sampleRate, Clock clock = {});

    // Each reported utterance as a one-channel WAV at sampleRate(). The
    // detector keeps audio only while this is set, so set it before the
    // first samples; without it (a raw-streaming capture wants only the
    // start and end) no utterance is copied or encoded for nothing.
    std::function<void(const QByteArray &)> onSpeechDetected;
    // At each onset.
    std::function<void()> onSpeechStart;
    // When a reported utterance ends, before onSpeechDetected.
    std::function<void()> onSpeechEnd;

    // Mono samples, full scale 1.0. Samples short of a hop wait for the next
    // call, so the cut into calls never changes the result.
    void processSamples(std::span<const float> samples);

    [[nodiscard]] const VadConfig &config() const { return m_config; }
    [[nodiscard]] quint32 sampleRate() const { return m_sampleRate; }
    [[nodiscard]] bool isSpeaking() const { return m_isSpeaking; }
    [[nodiscard]] qsizetype pendingSampleCount() const
    {
        return static_cast<qsizetype>(m_pendingSamples.size());
    }

private:
    void processHop(std::span<const float> hop);
    void handleSilence(std::span<const float> hop);
    void handleSpeech(std::span<const float> hop);
    void finalizeSpeech();
    [[nodiscard]] bool keepsAudio() const { return static_cast<bool>(onSpeechDetected); }
    void keepAsPreRoll(std::span<const float> hop);
    void clearPreRoll();

    VadConfig m_config;
    quint32 m_sampleRate;
    Clock m_clock;
    qint64 m_maxRecordingMs = 0;
    bool m_isSpeaking = false;
    qint64 m_speechChunks = 0;
    qint64 m_silenceCounter = 0;
    // The pre-roll: up to preSpeechChunks hops, hopSize samples each, kept
    // in one block that is reused from utterance to utterance. Until it is
    // full, hop i is at slot i; once full it is a ring whose oldest hop is at
    // slot m_preSpeechOldest.
    std::vector<float> m_preSpeechBuffer;
    qint64 m_preSpeechHops = 0;
    qint64 m_preSpeechOldest = 0;
    std::vector<float> m_speechBuffer;
    std::optional<qint64> m_recordingStartTime;
    std::vector<float> m_pendingSamples;
};
