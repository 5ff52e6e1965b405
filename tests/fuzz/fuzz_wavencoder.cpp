// The WAV encoder: a file it accepts is 44 + 2n bytes with a header that
// describes it and every sample converted as the plain rule says; what the
// header fields cannot describe is refused; the framed form is the flag byte
// and the one-channel file.
#include "Utilities/WAVEncoder.h"
#include "fuzzsupport.h"

#include <cmath>
#include <vector>

FUZZ_SETUP

namespace {

qint16 plainSample(float x)
{
    if (std::isnan(x) || x >= 1.0F) {
        return 32767;
    }
    if (x < -1.0F) {
        return -32767;
    }
    return static_cast<qint16>(x * 32767.0F);
}

quint32 u32At(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16At(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const uint8_t shape = input.byte();
    // Mostly usual rates and channel counts, sometimes anything.
    const quint32 sampleRate = (shape & 1) ? input.number<quint32>() : 8000U * (1 + input.byte() % 12);
    const quint16 channels = (shape & 2) ? input.number<quint16>() : quint16(1 + input.byte() % 2);
    const quint8 flag = input.byte();
    std::vector<float> samples(input.remaining() / sizeof(float));
    for (float &sample : samples) {
        sample = input.number<float>();
    }

    const QByteArray file = WAVEncoder::encode(samples, sampleRate, channels);
    const bool describable = channels < 32768 && quint64(sampleRate) * channels < (quint64(1) << 31);
    FUZZ_CHECK(file.isEmpty() == !describable);
    if (describable) {
        const auto n = static_cast<qsizetype>(samples.size());
        FUZZ_CHECK(file.size() == 44 + 2 * n);
        FUZZ_CHECK(file.left(4) == "RIFF" && file.mid(8, 8) == "WAVEfmt " && file.mid(36, 4) == "data");
        FUZZ_CHECK(u32At(file, 4) == quint32(file.size() - 8));
        FUZZ_CHECK(u32At(file, 16) == 16 && u16At(file, 20) == 1);
        FUZZ_CHECK(u16At(file, 22) == channels);
        FUZZ_CHECK(u32At(file, 24) == sampleRate);
        FUZZ_CHECK(u32At(file, 28) == sampleRate * channels * 2);
        FUZZ_CHECK(u16At(file, 32) == channels * 2 && u16At(file, 34) == 16);
        FUZZ_CHECK(u32At(file, 40) == quint32(2 * n));
        for (qsizetype i = 0; i < n; ++i) {
            const auto value = static_cast<qint16>(u16At(file, 44 + 2 * i));
            FUZZ_CHECK(value == plainSample(samples[static_cast<size_t>(i)]));
        }
    }

    const QByteArray framed = WAVEncoder::encodeWithFlag(samples, sampleRate, flag);
    const QByteArray mono = WAVEncoder::encode(samples, sampleRate, 1);
    FUZZ_CHECK(mono.isEmpty() ? framed.isEmpty() : framed == char(flag) + mono);
    return 0;
}
