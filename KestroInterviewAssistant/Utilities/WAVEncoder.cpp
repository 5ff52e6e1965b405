#include "Utilities/WAVEncoder.h"

#include <QtEndian>

#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Full scale maps to ±32767, so the range is symmetric; values beyond it are
// clipped, NaN counts as full scale (written as "not below" for that), and
// everything else is truncated toward zero.
qint16 convertSample(float x) noexcept
{
    if (!(x < 1.0F)) {
        return 32767;
    }
    if (x < -1.0F) {
        return -32767;
    }
    return static_cast<qint16>(x * 32767.0F);
}

// Fills a buffer allocated at its final size, so that a long utterance is
// written without any reallocation.
class Writer
{
public:
    explicit Writer(char *data)
        : m_out(reinterpret_cast<uchar *>(data))
    {}

    void tag(const char (&fourCC)[5])
    {
        std::memcpy(m_out, fourCC, 4);
        m_out += 4;
    }

    void u16(quint16 value)
    {
        qToLittleEndian(value, m_out);
        m_out += 2;
    }

    void u32(quint32 value)
    {
        qToLittleEndian(value, m_out);
        m_out += 4;
    }

    // Each sample as a little-endian 16-bit value.
    void pcm16(std::span<const float> samples)
    {
        const float *in = samples.data();
        std::size_t i = 0;
#if defined(__SSE2__)
        // Eight at a time, to the same values as convertSample (checked for
        // every float): minps gives its second operand when either is NaN,
        // so NaN and everything from 1 up become 32767; the narrowing
        // saturates, and whatever lies below -1 (including what the float to
        // integer conversion cannot hold) comes out at or below -32767 and is
        // raised to it. x86 is little-endian.
        const __m128 full = _mm_set1_ps(32767.0F);
        const __m128i lowest = _mm_set1_epi16(-32767);
        for (; i + 8 <= samples.size(); i += 8) {
            const __m128 a = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(in + i), full), full);
            const __m128 b = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(in + i + 4), full), full);
            const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(m_out), _mm_max_epi16(packed, lowest));
            m_out += 16;
        }
#endif
        for (; i < samples.size(); ++i) {
            qToLittleEndian(convertSample(in[i]), m_out);
            m_out += 2;
        }
    }

private:
    uchar *m_out;
};

bool fitsFieldWidths(std::size_t sampleCount, quint32 sampleRate, quint16 channels)
{
    constexpr quint64 maxFileSize = std::numeric_limits<quint32>::max();
    if (sampleCount > (maxFileSize - WAVEncoder::headerSize) / 2) {
        return false;
    }
    if (channels >= 32768) {
        return false;
    }
    return quint64(sampleRate) * channels < (quint64(1) << 31);
}

// The file behind `prefix` bytes that the caller fills in, so that a framed
// utterance is not copied a second time.
QByteArray encodeAfter(qsizetype prefix, std::span<const float> samples, quint32 sampleRate, quint16 channels)
{
    if (!fitsFieldWidths(samples.size(), sampleRate, channels)) {
        return {};
    }

    const auto dataSize = static_cast<quint32>(samples.size() * 2);
    QByteArray bytes(prefix + WAVEncoder::headerSize + qsizetype(dataSize), Qt::Uninitialized);
    Writer out(bytes.data() + prefix);

    out.tag("RIFF");
    out.u32(36 + dataSize);
    out.tag("WAVE");
    out.tag("fmt ");
    out.u32(16);
    out.u16(1); // integer PCM
    out.u16(channels);
    out.u32(sampleRate);
    out.u32(sampleRate * channels * 2);
    out.u16(static_cast<quint16>(channels * 2));
    out.u16(16);
    out.tag("data");
    out.u32(dataSize);
    out.pcm16(samples);
    return bytes;
}

} // namespace

QByteArray WAVEncoder::encode(std::span<const float> samples, quint32 sampleRate, quint16 channels)
{
    return encodeAfter(0, samples, sampleRate, channels);
}

QByteArray WAVEncoder::encodeWithFlag(std::span<const float> samples, quint32 sampleRate, quint8 flag)
{
    QByteArray frame = encodeAfter(1, samples, sampleRate, 1);
    if (!frame.isEmpty()) {
        frame[0] = char(flag);
    }
    return frame;
}
