#include "Services/VADService.h"

#include "Utilities/WAVEncoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

qint64 steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Four floats in one vector register (a GCC and Clang vector type): the
// compiler lowers the operations to whatever vector unit the target has.
using Float4 = float __attribute__((vector_size(16)));
using Bits4 = quint32 __attribute__((vector_size(16)));

Float4 load4(const float *p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Clears the sign bits, as std::fabs does (a NaN stays a NaN).
Float4 abs4(Float4 v)
{
    Bits4 bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffffU;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Lane by lane std::max(peak, v): a NaN in v leaves the peak as it is.
Float4 max4(Float4 peak, Float4 v)
{
    return v > peak ? v : peak;
}

struct Levels
{
    float sumSquares = 0.0F;
    float peak = 0.0F;
};

// The sum of squares and the largest magnitude of a hop, sixteen samples at a
// time in independent partial sums: a single running sum makes every addition
// wait for the one before it. The peak is exactly that of a sample by sample
// maximum; the sum can differ from a running sum in its last bits, and is
// the closer of the two to the exact sum.
Levels measure(std::span<const float> hop)
{
    Float4 s0{}, s1{}, s2{}, s3{};
    Float4 p0{}, p1{}, p2{}, p3{};
    const float *data = hop.data();
    size_t i = 0;
    for (; i + 16 <= hop.size(); i += 16) {
        const Float4 a = load4(data + i);
        const Float4 b = load4(data + i + 4);
        const Float4 c = load4(data + i + 8);
        const Float4 d = load4(data + i + 12);
        s0 += a * a;
        s1 += b * b;
        s2 += c * c;
        s3 += d * d;
        p0 = max4(p0, abs4(a));
        p1 = max4(p1, abs4(b));
        p2 = max4(p2, abs4(c));
        p3 = max4(p3, abs4(d));
    }
    const Float4 sums = (s0 + s1) + (s2 + s3);
    const Float4 peaks = max4(max4(p0, p1), max4(p2, p3));
    Levels levels{(sums[0] + sums[1]) + (sums[2] + sums[3]),
                  std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]))};
    for (; i < hop.size(); ++i) {
        levels.sumSquares += data[i] * data[i];
        levels.peak = std::max(levels.peak, std::fabs(data[i]));
    }
    return levels;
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
    if (config.maxRecordingDurationSecs < 1) {
        throw std::invalid_argument("VADService: maxRecordingDurationSecs must be positive");
    }
    constexpr qint64 maxMs = std::numeric_limits<qint64>::max();
    m_maxRecordingMs =
        config.maxRecordingDurationSecs > maxMs / 1000 ? maxMs : config.maxRecordingDurationSecs * 1000;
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
    const auto [sumSquares, peak] = measure(hop);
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
    if (m_recordingStartTime && m_clock() - *m_recordingStartTime >= m_maxRecordingMs) {
        finalizeSpeech();
    }
}

void VADService::handleSilence(std::span<const float> hop)
{
    if (!m_isSpeaking) {
        if (keepsAudio()) {
            keepAsPreRoll(hop);
        }
        return;
    }
    ++m_silenceCounter;
    // Trailing silence stays part of the utterance.
    if (keepsAudio()) {
        m_speechBuffer.insert(m_speechBuffer.end(), hop.begin(), hop.end());
    }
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
        // The pre-roll, oldest hop first.
        m_speechBuffer.clear();
        const auto hopSize = static_cast<std::ptrdiff_t>(m_config.hopSize);
        const auto oldest = m_preSpeechBuffer.begin() + m_preSpeechOldest * hopSize;
        const auto end = m_preSpeechBuffer.begin() + m_preSpeechHops * hopSize;
        m_speechBuffer.insert(m_speechBuffer.end(), oldest, end);
        m_speechBuffer.insert(m_speechBuffer.end(), m_preSpeechBuffer.begin(), oldest);
    }
    ++m_speechChunks;
    m_silenceCounter = 0;
    if (keepsAudio()) {
        m_speechBuffer.insert(m_speechBuffer.end(), hop.begin(), hop.end());
    }
}

void VADService::finalizeSpeech()
{
    if (m_speechChunks >= m_config.minSpeechChunks) {
        if (onSpeechEnd) {
            onSpeechEnd();
        }
        if (keepsAudio()) {
            onSpeechDetected(WAVEncoder::encode(m_speechBuffer, m_sampleRate, 1));
        }
    }
    m_isSpeaking = false;
    m_speechChunks = 0;
    m_silenceCounter = 0;
    m_speechBuffer.clear();
    clearPreRoll();
    m_recordingStartTime.reset();
}

void VADService::keepAsPreRoll(std::span<const float> hop)
{
    const qint64 slots = m_config.preSpeechChunks;
    if (slots < 1) {
        return;
    }
    const auto hopSize = static_cast<std::ptrdiff_t>(m_config.hopSize);
    qint64 slot = 0;
    if (m_preSpeechHops < slots) {
        slot = m_preSpeechHops++;
        // The block grows one hop at a time up to its full size, so a
        // detector with a large pre-roll holds only what it has heard.
        if (static_cast<qint64>(m_preSpeechBuffer.size()) < m_preSpeechHops * hopSize) {
            m_preSpeechBuffer.resize(static_cast<size_t>(m_preSpeechHops * hopSize));
        }
    } else {
        // Full: the newest hop takes the place of the oldest.
        slot = m_preSpeechOldest;
        m_preSpeechOldest = (m_preSpeechOldest + 1) % slots;
    }
    std::copy(hop.begin(), hop.end(), m_preSpeechBuffer.begin() + slot * hopSize);
}

void VADService::clearPreRoll()
{
    m_preSpeechHops = 0;
    m_preSpeechOldest = 0;
}
