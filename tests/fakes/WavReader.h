#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <utility>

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
