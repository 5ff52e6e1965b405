#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <span>

// Turns normalised float samples into a complete in-memory WAV file: a
// canonical 44-byte RIFF/WAVE header ("fmt " and "data" chunks, 16-bit
// integer PCM, little-endian) followed by one signed 16-bit value per input
// sample. Stateless; any contiguous float buffer (QList, std::vector, a raw
// block) can be passed.
//
// Input that the header fields cannot describe (a file above 2^32 - 1 bytes,
// sampleRate x channels of 2^31 or more, 32768 channels or more) is refused:
// the result is an empty byte array rather than a file with wrapped sizes.
class WAVEncoder
{
public:
    static constexpr qsizetype headerSize = 44;

    // Samples with more than one channel must already be interleaved; every
    // element counts as one sample.
    [[nodiscard]] static QByteArray encode(std::span<const float> samples, quint32 sampleRate,
                                           quint16 channels);

    // The stream byte followed by a one-channel file: the layout of a binary
    // audio frame to the backend. Empty when the file is refused.
    [[nodiscard]] static QByteArray encodeWithFlag(std::span<const float> samples, quint32 sampleRate,
                                                   quint8 flag);
};
