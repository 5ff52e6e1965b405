// The voice-activity detector on any configuration it accepts and any audio:
// the cut of the audio into calls never changes what it reports; every
// utterance is a whole number of hops, reported as a one-channel WAV of
// 44 + 2n bytes right after its end; it holds less than a hop in waiting; and
// without a receiver for the files it starts and ends just the same. Only a
// configuration that cannot run is refused.
#include "Services/VADService.h"
#include "fuzzsupport.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

FUZZ_SETUP

namespace {

constexpr quint32 sampleRate = 16000;

struct Run
{
    QStringList events;
    QList<QByteArray> files;

    friend bool operator==(const Run &, const Run &) = default;
};

// Each call of the clock moves it on by the same step, so two detectors that
// decide alike see the same times.
Run detect(const VadConfig &config, const std::vector<float> &samples, const std::vector<size_t> &cuts,
           qint64 step, bool keepFiles)
{
    qint64 now = 0;
    VADService vad(config, sampleRate, [&now, step] { return now += step; });
    Run run;
    vad.onSpeechStart = [&run] { run.events.append(QStringLiteral("start")); };
    vad.onSpeechEnd = [&run] { run.events.append(QStringLiteral("end")); };
    if (keepFiles) {
        vad.onSpeechDetected = [&run](const QByteArray &file) {
            FUZZ_CHECK(!run.events.isEmpty() && run.events.last() == QLatin1String("end"));
            run.events.append(QStringLiteral("file"));
            run.files.append(file);
        };
    }
    size_t start = 0;
    const auto feed = [&](size_t end) {
        vad.processSamples(std::span<const float>(samples).subspan(start, end - start));
        FUZZ_CHECK(vad.pendingSampleCount() < config.hopSize);
        start = end;
    };
    for (const size_t cut : cuts) {
        feed(cut);
    }
    feed(samples.size());
    return run;
}

float level(Fuzz::Input &input)
{
    const uint8_t raw = input.byte();
    // Now and then any float at all (NaN, infinities, subnormals).
    if (raw == 255) {
        return input.number<float>();
    }
    return float(raw) / 254.0F * 0.1F;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    VadConfig config;
    config.enabled = input.byte() % 8 != 0;
    config.hopSize = 1 + input.byte() % 32;
    config.sensitivityRMS = level(input);
    config.peakThreshold = level(input);
    config.noiseGateThreshold = level(input);
    config.silenceChunks = input.byte() % 8;
    config.minSpeechChunks = input.byte() % 6;
    config.preSpeechChunks = input.byte() % 6;
    // Mostly a duration that the audio can reach, now and then any at all.
    const uint8_t duration = input.byte();
    config.maxRecordingDurationSecs = duration == 255 ? input.number<qint64>() : 1 + duration % 3;
    const qint64 step = 1 + input.byte() % 64;
    const int cutCount = input.byte() % 6;
    std::vector<uint16_t> marks;
    for (int i = 0; i < cutCount; ++i) {
        marks.push_back(input.number<uint16_t>());
    }
    const bool rawFloats = input.byte() % 16 == 0;
    std::vector<float> samples;
    while (!input.atEnd()) {
        samples.push_back(rawFloats ? input.number<float>() : float(input.number<qint16>()) / 32768.0F);
    }
    std::vector<size_t> cuts;
    for (const uint16_t mark : marks) {
        cuts.push_back(mark % (samples.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());

    // Only a configuration that could not run is refused.
    try {
        VADService probe(config, sampleRate);
    } catch (const std::invalid_argument &) {
        FUZZ_CHECK(config.maxRecordingDurationSecs < 1);
        return 0;
    }

    const Run whole = detect(config, samples, {}, step, true);
    FUZZ_CHECK(detect(config, samples, cuts, step, true) == whole);
    for (const QByteArray &file : whole.files) {
        const qsizetype n = (file.size() - 44) / 2;
        FUZZ_CHECK(file.size() >= 44 && file.size() == 44 + 2 * n);
        FUZZ_CHECK(n % config.hopSize == 0);
        FUZZ_CHECK(qFromLittleEndian<quint16>(file.constData() + 22) == 1);
        FUZZ_CHECK(qFromLittleEndian<quint32>(file.constData() + 24) == sampleRate);
    }

    Run withoutFiles = detect(config, samples, cuts, step, false);
    QStringList startsAndEnds = whole.events;
    startsAndEnds.removeAll(QStringLiteral("file"));
    FUZZ_CHECK(withoutFiles.events == startsAndEnds);

    return 0;
}
