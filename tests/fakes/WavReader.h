#pragma once

#include <QByteArray>
#include <QtEndian>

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

} // namespace WavReader
