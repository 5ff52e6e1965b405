#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

// Reads back the fields and samples of a mono 16-bit WAV chunk (44-byte
// header, little-endian) for assertions.
namespace WavReader {

inline quint32 readU32(const QByteArray &wav, int offset)
{
    return qFromLittleEndian<quint32>(wav.constData() + offset);
}

inline qint16 sampleAt(const QByteArray &wav, qsizetype index)
{
    return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index);
}

inline qsizetype sampleCount(const QByteArray &wav)
{
    return (wav.size() - 44) / 2;
}

inline quint32 rateOf(const QByteArray &wav)
{
    return readU32(wav, 24);
}

inline double sumOfSquares(const QByteArray &wav)
{
    double sum = 0;
    for (qsizetype i = 0; i < sampleCount(wav); ++i) {
        const double v = sampleAt(wav, i) / 32767.0;
        sum += v * v;
    }
    return sum;
}

inline double rmsOf(const QByteArray &wav)
{
    const qsizetype n = sampleCount(wav);
    return n > 0 ? std::sqrt(sumOfSquares(wav) / double(n)) : 0.0;
}

// Mean square times duration, in seconds at full scale: the same for a sound
// at any sample rate. Where a player was starved the sound server plays
// silence instead, which stretches what is captured but adds nothing; a lost
// or doubled chunk, a wrong gain or samples labelled with a wrong rate change
// it.
inline double energyOf(const QByteArray &wav)
{
    const quint32 rate = rateOf(wav);
    return rate > 0 ? sumOfSquares(wav) / double(rate) : 0.0;
}

// Silence, give or take the faint ringing that a resampler leaves next to a
// sound.
inline bool isSilence(qint16 sample)
{
    return std::abs(sample) <= 32;
}

// How many samples come before the first and after the last one that is not
// silence.
inline std::pair<qsizetype, qsizetype> quietEdges(const QByteArray &wav)
{
    const qsizetype n = sampleCount(wav);
    qsizetype first = 0;
    while (first < n && isSilence(sampleAt(wav, first))) {
        ++first;
    }
    qsizetype last = n;
    while (last > first && isSilence(sampleAt(wav, last - 1))) {
        --last;
    }
    return {first, n - last};
}

// Samples from the first to the last one that is not silence, over the chunks
// in their order. The silence that the sound server plays for a starved
// player, in place of what came too late or in between, never shortens it; a
// lost chunk or fewer samples a second than labelled do.
inline qsizetype soundSpan(const QList<QByteArray> &chunks)
{
    qsizetype position = 0;
    qsizetype first = -1;
    qsizetype last = -1;
    for (const QByteArray &chunk : chunks) {
        const auto [lead, tail] = quietEdges(chunk);
        const qsizetype n = sampleCount(chunk);
        if (lead < n) {
            first = first < 0 ? position + lead : first;
            last = position + n - tail;
        }
        position += n;
    }
    return first < 0 ? 0 : last - first;
}

// Whether the chunk is one whole mono 16-bit WAV file of at most 80 ms, its
// header consistent with its size; the fault when not.
inline QString frameFault(const QByteArray &wav)
{
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt " ||
        wav.mid(36, 4) != "data") {
        return QStringLiteral("no WAV header");
    }
    const quint32 data = readU32(wav, 40);
    const quint32 rate = readU32(wav, 24);
    const auto u16 = [&wav](int offset) {
        return quint16(quint8(wav[offset]) | (quint16(quint8(wav[offset + 1])) << 8));
    };
    if (readU32(wav, 4) != 36 + data || qsizetype(44 + data) != wav.size() || readU32(wav, 16) != 16 ||
        u16(20) != 1 || u16(22) != 1 || u16(34) != 16 || readU32(wav, 28) != rate * 2 || u16(32) != 2) {
        return QStringLiteral("inconsistent header");
    }
    if (rate == 0 || data == 0 || data / 2 > rate * 80 / 1000) {
        return QStringLiteral("%1 samples at %2 Hz").arg(data / 2).arg(rate);
    }
    return {};
}

// The frequency, in steps of 5 Hz from 100 to 2000 Hz, that carries most of
// the sound in the chunks: up to a second of their loud samples.
inline double dominantFrequency(const QList<QByteArray> &chunks)
{
    std::vector<double> samples;
    quint32 rate = 0;
    for (const QByteArray &chunk : chunks) {
        if (rmsOf(chunk) < 0.05) {
            continue;
        }
        rate = rateOf(chunk);
        for (qsizetype i = 0; i < sampleCount(chunk) && samples.size() < rate; ++i) {
            samples.push_back(sampleAt(chunk, i) / 32767.0);
        }
    }
    if (samples.empty()) {
        return 0;
    }
    double best = 0;
    double bestPower = -1;
    for (double f = 100; f <= 2000; f += 5) {
        // Goertzel.
        const double coefficient = 2 * std::cos(2 * 3.141592653589793 * f / rate);
        double s1 = 0;
        double s2 = 0;
        for (const double x : samples) {
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// The chunks of one stream, measured as they arrive, so that waiting on them
// costs the same however many have come.
class ChunkLog
{
public:
    void add(const QByteArray &wav)
    {
        m_chunks.append(wav);
        m_levels.append(rmsOf(wav));
        m_energy += energyOf(wav);
    }

    [[nodiscard]] const QList<QByteArray> &chunks() const { return m_chunks; }
    // The RMS level of each chunk.
    [[nodiscard]] const QList<double> &levels() const { return m_levels; }
    [[nodiscard]] double energy() const { return m_energy; }

    // Whether some sound came and the last `count` chunks are silence again:
    // nothing of it is still on its way.
    [[nodiscard]] bool passed(double minimumEnergy, qsizetype count) const
    {
        if (m_energy < minimumEnergy || m_levels.size() < count) {
            return false;
        }
        for (qsizetype i = m_levels.size() - count; i < m_levels.size(); ++i) {
            if (m_levels.at(i) >= 0.01) {
                return false;
            }
        }
        return true;
    }

private:
    QList<QByteArray> m_chunks;
    QList<double> m_levels;
    double m_energy = 0;
};

} // namespace WavReader
