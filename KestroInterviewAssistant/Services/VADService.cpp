#include "Services/VADService.h"

#include "Utilities/WAVEncoder.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace {

qint64 steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

VADService::VADService(const VadConfig &config, quint32 sampleRate, Clock clock)
    : m_config(config)
    , m_sampleRate(sampleRate)
    , m_clock(clock ? std::move(clock) : Clock(steadyMillis))
{
    if (config.hopSize < 1) {
        throw std::invalid_argument("VADService: hopSize must be at least 1");
    }
    if (config.preSpeechChunks < 0) {
        throw std::invalid_argument("VADService: preSpeechChunks must not be negative");
    }
}

void VADService::processSamples(std::span<const float> samples)
{
    if (!m_config.enabled) {
        return;
    }
    const auto hop = static_cast<size_t>(m_config.hopSize);
    size_t offset = 0;
    if (m_pendingSamples.empty()) {
        // Common case: whole hops straight from the caller's block, no copy.
        for (; offset + hop <= samples.size(); offset += hop) {
            processHop(samples.subspan(offset, hop));
        }
        m_pendingSamples.assign(samples.begin() + static_cast<std::ptrdiff_t>(offset), samples.end());
        return;
    }
    m_pendingSamples.insert(m_pendingSamples.end(), samples.begin(), samples.end());
    const std::span<const float> pending(m_pendingSamples);
    for (; offset + hop <= pending.size(); offset += hop) {
        processHop(pending.subspan(offset, hop));
    }
    m_pendingSamples.erase(m_pendingSamples.begin(),
                           m_pendingSamples.begin() + static_cast<std::ptrdiff_t>(offset));
}

void VADService::processHop(std::span<const float> hop)
{
    float sumSquares = 0.0F;
    float peak = 0.0F;
    for (const float sample : hop) {
        sumSquares += sample * sample;
        peak = std::max(peak, std::fabs(sample));
    }
    const float rms = std::sqrt(sumSquares / static_cast<float>(hop.size()));

    if (rms < m_config.noiseGateThreshold) {
        handleSilence(hop);
        return;
    }
    // A NaN level passes the gate and is speech only when the peak says so.
    if (rms >= m_config.sensitivityRMS || peak >= m_config.peakThreshold) {
        handleSpeech(hop);
    } else {
        handleSilence(hop);
    }
    if (m_recordingStartTime &&
        m_clock() - *m_recordingStartTime >= m_config.maxRecordingDurationSecs * 1000) {
        finalizeSpeech();
    }
}

void VADService::handleSilence(std::span<const float> hop)
{
    if (!m_isSpeaking) {
        m_preSpeechBuffer.emplace_back(hop.begin(), hop.end());
        while (static_cast<qint64>(m_preSpeechBuffer.size()) > m_config.preSpeechChunks) {
            m_preSpeechBuffer.pop_front();
        }
        return;
    }
    ++m_silenceCounter;
    // Trailing silence stays part of the utterance.
    m_speechBuffer.insert(m_speechBuffer.end(), hop.begin(), hop.end());
    if (m_silenceCounter >= m_config.silenceChunks) {
        finalizeSpeech();
    }
}

void VADService::handleSpeech(std::span<const float> hop)
{
    if (!m_isSpeaking) {
        m_isSpeaking = true;
        if (onSpeechStart) {
            onSpeechStart();
        }
        m_speechChunks = 0;
        m_silenceCounter = 0;
        m_recordingStartTime = m_clock();
        m_speechBuffer.clear();
        for (const auto &preRoll : m_preSpeechBuffer) {
            m_speechBuffer.insert(m_speechBuffer.end(), preRoll.begin(), preRoll.end());
        }
    }
    ++m_speechChunks;
    m_silenceCounter = 0;
    m_speechBuffer.insert(m_speechBuffer.end(), hop.begin(), hop.end());
}

void VADService::finalizeSpeech()
{
    if (m_speechChunks >= m_config.minSpeechChunks) {
        if (onSpeechEnd) {
            onSpeechEnd();
        }
        const QByteArray wav = WAVEncoder::encode(m_speechBuffer, m_sampleRate, 1);
        if (onSpeechDetected) {
            onSpeechDetected(wav);
        }
    }
    m_isSpeaking = false;
    m_speechChunks = 0;
    m_silenceCounter = 0;
    m_speechBuffer.clear();
    m_preSpeechBuffer.clear();
    m_recordingStartTime.reset();
}
