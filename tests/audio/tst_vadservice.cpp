#include "Services/VADService.h"

#include "Utilities/WAVEncoder.h"
#include "fakes/WavReader.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using WavReader::readU32;
using WavReader::sampleAt;

constexpr int hop = 1024;

// One hop of each kind the detector tells apart, with the standard levels
// (gate 0.003, speech rms 0.012, speech peak 0.035).
enum class Hop { silence, quiet, loud, peaky, gatedPeak, underRmsAtPeak };

std::vector<float> makeHop(Hop kind)
{
    std::vector<float> samples(hop);
    auto fill = [&](float level) {
        for (int i = 0; i < hop; ++i) {
            samples[i] = (i % 2 == 0) ? level : -level; // a square wave: rms = level
        }
    };
    switch (kind) {
    case Hop::silence:
        fill(0.001F);
        break;
    case Hop::quiet: // above the gate, below both speech levels
        fill(0.006F);
        break;
    case Hop::loud:
        fill(0.05F);
        break;
    case Hop::peaky: // rms ~0.0042: only the single click makes it speech
        fill(0.004F);
        samples[500] = 0.035F;
        break;
    case Hop::gatedPeak: // rms ~0.0016, under the gate, despite a loud click
        fill(0.0F);
        samples[10] = 0.05F;
        break;
    case Hop::underRmsAtPeak:
        fill(0.0119F);
        samples[0] = 0.035F;
        break;
    }
    return samples;
}

std::vector<float> sequence(std::initializer_list<std::pair<Hop, int>> runs)
{
    std::vector<float> out;
    for (const auto &[kind, count] : runs) {
        const std::vector<float> one = makeHop(kind);
        for (int i = 0; i < count; ++i) {
            out.insert(out.end(), one.begin(), one.end());
        }
    }
    return out;
}

// Records every callback in order; utterances as "wav:<samples>".
struct Recorder
{
    QStringList events;
    QList<QByteArray> files;

    void attach(VADService &vad)
    {
        vad.onSpeechStart = [this] { events << QStringLiteral("start"); };
        vad.onSpeechEnd = [this] { events << QStringLiteral("end"); };
        vad.onSpeechDetected = [this](const QByteArray &wav) {
            events << QStringLiteral("wav:%1").arg((wav.size() - 44) / 2);
            files << wav;
        };
    }
};

// The detector as plainly written, one copied hop at a time, a double sum
// and a deque of hops as the pre-roll: what the faster detector must match.
struct PlainDetector
{
    PlainDetector(const VadConfig &config, quint32 sampleRate, std::function<qint64()> clock,
                  QStringList *events)
        : config(config)
        , sampleRate(sampleRate)
        , clock(std::move(clock))
        , events(events)
    {}

    VadConfig config;
    quint32 sampleRate;
    std::function<qint64()> clock;
    QStringList *events;

    bool speaking = false;
    qint64 speechChunks = 0;
    qint64 silenceCounter = 0;
    std::deque<std::vector<float>> preRoll;
    std::vector<float> speech;
    std::optional<qint64> start;
    std::vector<float> pending;

    void processSamples(const std::vector<float> &samples)
    {
        pending.insert(pending.end(), samples.begin(), samples.end());
        const auto size = static_cast<size_t>(config.hopSize);
        size_t offset = 0;
        for (; offset + size <= pending.size(); offset += size) {
            processHop(std::vector<float>(pending.begin() + static_cast<std::ptrdiff_t>(offset),
                                          pending.begin() + static_cast<std::ptrdiff_t>(offset + size)));
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    void processHop(const std::vector<float> &samples)
    {
        double sum = 0;
        float peak = 0;
        for (const float s : samples) {
            sum += double(s) * s;
            peak = std::max(peak, std::fabs(s));
        }
        const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
        if (rms < config.noiseGateThreshold) {
            silence(samples);
            return;
        }
        if (rms >= config.sensitivityRMS || peak >= config.peakThreshold) {
            onSpeech(samples);
        } else {
            silence(samples);
        }
        if (start && clock() - *start >= config.maxRecordingDurationSecs * 1000) {
            finish();
        }
    }

    void silence(const std::vector<float> &samples)
    {
        if (!speaking) {
            preRoll.push_back(samples);
            while (static_cast<qint64>(preRoll.size()) > config.preSpeechChunks) {
                preRoll.pop_front();
            }
            return;
        }
        ++silenceCounter;
        speech.insert(speech.end(), samples.begin(), samples.end());
        if (silenceCounter >= config.silenceChunks) {
            finish();
        }
    }

    void onSpeech(const std::vector<float> &samples)
    {
        if (!speaking) {
            speaking = true;
            *events << QStringLiteral("start");
            speechChunks = 0;
            silenceCounter = 0;
            start = clock();
            speech.clear();
            for (const std::vector<float> &old : preRoll) {
                speech.insert(speech.end(), old.begin(), old.end());
            }
        }
        ++speechChunks;
        silenceCounter = 0;
        speech.insert(speech.end(), samples.begin(), samples.end());
    }

    void finish()
    {
        if (speechChunks >= config.minSpeechChunks) {
            *events << QStringLiteral("end");
            const QByteArray wav = WAVEncoder::encode(speech, sampleRate, 1);
            *events << QStringLiteral("wav:%1:%2").arg(speech.size()).arg(qHash(wav));
        }
        speaking = false;
        speechChunks = 0;
        silenceCounter = 0;
        speech.clear();
        preRoll.clear();
        start.reset();
    }
};

} // namespace

class TestVADService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classifiesHops_data();
    void classifiesHops();
    void levelsCoverTheWholeHop_data();
    void levelsCoverTheWholeHop();
    void preRollKeepsTheNewestHopsInOrder_data();
    void preRollKeepsTheNewestHopsInOrder();
    void withoutReceiverStartsAndEndsAlike();
    void utteranceWithPreRoll();
    void shortBurstGivesStartOnly();
    void pieceSizeDoesNotMatter_data();
    void pieceSizeDoesNotMatter();
    void partialHopsWait();
    void disabledDoesNothing();
    void maximumDurationCut();
    void refusesUnusableConfig_data();
    void refusesUnusableConfig();
    void hugeMaximumDurationNeverCuts_data();
    void hugeMaximumDurationNeverCuts();
    void matchesThePlainAlgorithm_data();
    void matchesThePlainAlgorithm();
};

void TestVADService::classifiesHops_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("speech");
    QTest::newRow("silence below the gate") << int(Hop::silence) << false;
    QTest::newRow("quiet non-speech") << int(Hop::quiet) << false;
    QTest::newRow("speech by rms") << int(Hop::loud) << true;
    QTest::newRow("speech by peak only") << int(Hop::peaky) << true;
    QTest::newRow("peak under the gate is silence") << int(Hop::gatedPeak) << false;
    QTest::newRow("rms just under, peak at threshold") << int(Hop::underRmsAtPeak) << true;
}

void TestVADService::classifiesHops()
{
    QFETCH(int, kind);
    QFETCH(bool, speech);
    VADService vad(VadConfig::standard(), 48000);
    Recorder recorder;
    recorder.attach(vad);
    vad.processSamples(makeHop(static_cast<Hop>(kind)));
    QCOMPARE(vad.isSpeaking(), speech);
    QCOMPARE(recorder.events, speech ? QStringList{QStringLiteral("start")} : QStringList{});
}

// The level measures take several samples at a time; a click or a NaN must
// count wherever it sits, also in a hop that is not a whole number of such
// steps.
void TestVADService::levelsCoverTheWholeHop_data()
{
    QTest::addColumn<qint64>("hopSize");
    QTest::addColumn<int>("position");
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("speech");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const qint64 size : {qint64(1024), qint64(1000), qint64(21)}) {
        for (const int position : {0, 1, 5, 15, 16, int(size) - 1}) {
            const QByteArray at = QByteArray::number(size) + " at " + QByteArray::number(position);
            // Quiet hops of 0.006: above the gate, below both speech levels.
            QTest::newRow("click, " + at) << size << position << 0.035F << true;
            QTest::newRow("negative click, " + at) << size << position << -0.035F << true;
            QTest::newRow("just under the peak level, " + at) << size << position << 0.0349F << false;
            // A NaN level passes the gate and is speech only by the peak.
            QTest::newRow("NaN, " + at) << size << position << nan << false;
        }
    }
}

void TestVADService::levelsCoverTheWholeHop()
{
    QFETCH(qint64, hopSize);
    QFETCH(int, position);
    QFETCH(float, value);
    QFETCH(bool, speech);

    VadConfig config = VadConfig::standard();
    config.hopSize = hopSize;
    VADService vad(config, 48000);
    std::vector<float> samples(static_cast<size_t>(hopSize));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = (i % 2 == 0) ? 0.006F : -0.006F;
    }
    samples[static_cast<size_t>(position)] = value;
    vad.processSamples(samples);
    QCOMPARE(vad.isSpeaking(), speech);

    // With a click anywhere else as well, the NaN does not hide it.
    if (std::isnan(value)) {
        for (qint64 click = 0; click < hopSize; ++click) {
            if (click == position) {
                continue;
            }
            VADService clicked(config, 48000);
            std::vector<float> both = samples;
            both[static_cast<size_t>(click)] = 0.035F;
            clicked.processSamples(both);
            QVERIFY2(clicked.isSpeaking(), qPrintable(QStringLiteral("click at %1").arg(click)));
        }
    }
}

void TestVADService::preRollKeepsTheNewestHopsInOrder_data()
{
    QTest::addColumn<qint64>("preSpeechChunks");
    QTest::addColumn<int>("silentHops");
    for (const qint64 chunks : {qint64(0), qint64(1), qint64(12)}) {
        for (const int silent : {0, 1, 5, 12, 13, 30, 37}) {
            QTest::addRow("pre-roll %lld, %d silent hops", static_cast<long long>(chunks), silent)
                << chunks << silent;
        }
    }
}

void TestVADService::preRollKeepsTheNewestHopsInOrder()
{
    QFETCH(qint64, preSpeechChunks);
    QFETCH(int, silentHops);
    VadConfig config = VadConfig::standard();
    config.preSpeechChunks = preSpeechChunks;
    VADService vad(config, 48000);
    Recorder recorder;
    recorder.attach(vad);

    // Two utterances, so that the second one's pre-roll reuses the first
    // one's. Silent hop k has the level 0.00005 * (k + 1), under the gate.
    auto silentHop = [](int k) { return std::vector<float>(hop, 0.00005F * static_cast<float>(k + 1)); };
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < silentHops; ++k) {
            vad.processSamples(silentHop(k));
        }
        vad.processSamples(sequence({{Hop::loud, 7}, {Hop::silence, 45}}));
        QCOMPARE(recorder.files.size(), round + 1);
        const QByteArray wav = recorder.files.last();
        const int kept = static_cast<int>(std::min<qint64>(silentHops, preSpeechChunks));
        QCOMPARE((wav.size() - 44) / 2, (kept + 7 + 45) * hop);
        for (int slot = 0; slot < kept; ++slot) {
            const int k = silentHops - kept + slot;
            QCOMPARE(sampleAt(wav, qsizetype(slot) * hop),
                     qint16(0.00005F * static_cast<float>(k + 1) * 32767.0F));
            QCOMPARE(sampleAt(wav, qsizetype(slot + 1) * hop - 1),
                     qint16(0.00005F * static_cast<float>(k + 1) * 32767.0F));
        }
        QCOMPARE(sampleAt(wav, qsizetype(kept) * hop), qint16(0.05F * 32767.0F));
    }
}

// A capture that streams raw chunks wants only the start and the end; they
// come exactly as they do with a receiver of the utterances.
void TestVADService::withoutReceiverStartsAndEndsAlike()
{
    const std::vector<float> input = sequence({{Hop::quiet, 5},
                                               {Hop::loud, 9},
                                               {Hop::silence, 50},
                                               {Hop::loud, 3},
                                               {Hop::silence, 46},
                                               {Hop::loud, 8},
                                               {Hop::quiet, 45},
                                               {Hop::peaky, 1}});
    auto run = [&input](bool withReceiver) {
        VADService vad(VadConfig::standard(), 48000);
        QStringList events;
        vad.onSpeechStart = [&events] { events << QStringLiteral("start"); };
        vad.onSpeechEnd = [&events] { events << QStringLiteral("end"); };
        if (withReceiver) {
            vad.onSpeechDetected = [](const QByteArray &) {};
        }
        for (size_t offset = 0; offset < input.size(); offset += 1000) {
            vad.processSamples(
                std::span(input).subspan(offset, std::min<size_t>(1000, input.size() - offset)));
        }
        events << (vad.isSpeaking() ? QStringLiteral("speaking") : QStringLiteral("idle"));
        return events;
    };
    const QStringList reference = run(true);
    QCOMPARE(reference, (QStringList{QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("start"),
                                     QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("start"),
                                     QStringLiteral("speaking")}));
    QCOMPARE(run(false), reference);
}

void TestVADService::utteranceWithPreRoll()
{
    VADService vad(VadConfig::standard(), 48000);
    Recorder recorder;
    recorder.attach(vad);

    // 13 silent hops: only the last 12 are kept as pre-roll. The first one is
    // told apart by its level.
    std::vector<float> first = makeHop(Hop::quiet);
    vad.processSamples(first);
    vad.processSamples(sequence({{Hop::silence, 12}, {Hop::loud, 4}, {Hop::peaky, 3}}));
    vad.processSamples(sequence({{Hop::silence, 44}}));
    QCOMPARE(recorder.events, QStringList{QStringLiteral("start")});

    vad.processSamples(sequence({{Hop::silence, 1}}));
    const int expected = (12 + 7 + 45) * hop;
    QCOMPARE(recorder.events, (QStringList{QStringLiteral("start"), QStringLiteral("end"),
                                           QStringLiteral("wav:%1").arg(expected)}));
    const QByteArray wav = recorder.files.first();
    QCOMPARE(readU32(wav, 24), 48000U);
    QCOMPARE(readU32(wav, 40), quint32(expected * 2));
    // Pre-roll first (silence, +-0.001), then the onset's loud hop.
    QCOMPARE(sampleAt(wav, 0), qint16(0.001F * 32767.0F));
    QCOMPARE(sampleAt(wav, 12 * hop), qint16(0.05F * 32767.0F));
    QVERIFY(!vad.isSpeaking());

    // The next onset has pre-roll only from hops after the reset.
    vad.processSamples(sequence({{Hop::silence, 2}, {Hop::loud, 7}, {Hop::silence, 45}}));
    QCOMPARE(recorder.events.last(), QStringLiteral("wav:%1").arg((2 + 7 + 45) * hop));
}

void TestVADService::shortBurstGivesStartOnly()
{
    VADService vad(VadConfig::standard(), 48000);
    Recorder recorder;
    recorder.attach(vad);
    vad.processSamples(sequence({{Hop::silence, 3}, {Hop::loud, 6}, {Hop::silence, 45}}));
    QCOMPARE(recorder.events, QStringList{QStringLiteral("start")});
    QVERIFY(!vad.isSpeaking());
    // The next onset starts again.
    vad.processSamples(sequence({{Hop::loud, 1}}));
    QCOMPARE(recorder.events, (QStringList{QStringLiteral("start"), QStringLiteral("start")}));
}

void TestVADService::pieceSizeDoesNotMatter_data()
{
    QTest::addColumn<int>("piece");
    QTest::newRow("one sample") << 1;
    QTest::newRow("333") << 333;
    QTest::newRow("one hop") << hop;
    QTest::newRow("1000") << 1000;
    QTest::newRow("4097") << 4097;
    QTest::newRow("everything at once") << 0;
}

void TestVADService::pieceSizeDoesNotMatter()
{
    QFETCH(int, piece);
    const std::vector<float> input = sequence({{Hop::quiet, 5},
                                               {Hop::loud, 9},
                                               {Hop::quiet, 10},
                                               {Hop::peaky, 2},
                                               {Hop::silence, 50},
                                               {Hop::loud, 3},
                                               {Hop::silence, 46},
                                               {Hop::loud, 8},
                                               {Hop::gatedPeak, 45}});
    auto run = [&input](size_t size) {
        VADService vad(VadConfig::standard(), 16000);
        Recorder recorder;
        recorder.attach(vad);
        const std::span<const float> all(input);
        for (size_t offset = 0; offset < all.size(); offset += size) {
            vad.processSamples(all.subspan(offset, std::min(size, all.size() - offset)));
        }
        return std::pair{recorder.events, recorder.files};
    };
    const auto reference = run(input.size());
    QCOMPARE(reference.first,
             (QStringList{QStringLiteral("start"), QStringLiteral("end"),
                          QStringLiteral("wav:%1").arg((5 + 9 + 10 + 2 + 45) * hop), QStringLiteral("start"),
                          QStringLiteral("start"), QStringLiteral("end"),
                          QStringLiteral("wav:%1").arg((1 + 8 + 45) * hop)}));
    const auto result = run(piece == 0 ? input.size() : static_cast<size_t>(piece));
    QCOMPARE(result.first, reference.first);
    QCOMPARE(result.second, reference.second);
}

void TestVADService::partialHopsWait()
{
    VADService vad(VadConfig::standard(), 48000);
    Recorder recorder;
    recorder.attach(vad);
    const std::vector<float> loud = sequence({{Hop::loud, 2}});
    vad.processSamples(std::span(loud).first(1000));
    QCOMPARE(vad.pendingSampleCount(), 1000);
    QVERIFY(recorder.events.isEmpty());
    vad.processSamples(std::span(loud).subspan(1000, 48));
    QCOMPARE(vad.pendingSampleCount(), 24);
    QCOMPARE(recorder.events, QStringList{QStringLiteral("start")});
}

void TestVADService::disabledDoesNothing()
{
    VadConfig config = VadConfig::standard();
    config.enabled = false;
    VADService vad(config, 48000);
    Recorder recorder;
    recorder.attach(vad);
    vad.processSamples(sequence({{Hop::loud, 10}, {Hop::silence, 50}}));
    vad.processSamples(std::vector<float>(100, 0.5F));
    QCOMPARE(vad.pendingSampleCount(), 0);
    QVERIFY(recorder.events.isEmpty());
}

void TestVADService::maximumDurationCut()
{
    qint64 now = 1'000'000;
    VADService vad(VadConfig::standard(), 48000, [&now] { return now; });
    Recorder recorder;
    recorder.attach(vad);

    vad.processSamples(sequence({{Hop::silence, 3}, {Hop::loud, 8}}));
    now += 179'999;
    vad.processSamples(sequence({{Hop::loud, 1}}));
    QCOMPARE(recorder.events, QStringList{QStringLiteral("start")});
    now += 1;
    // A hop under the gate does not check the duration.
    vad.processSamples(sequence({{Hop::silence, 1}}));
    QCOMPARE(recorder.events, QStringList{QStringLiteral("start")});
    // The first hop past the gate does, speech or not.
    vad.processSamples(sequence({{Hop::quiet, 1}}));
    QCOMPARE(recorder.events, (QStringList{QStringLiteral("start"), QStringLiteral("end"),
                                           QStringLiteral("wav:%1").arg((3 + 8 + 1 + 1 + 1) * hop)}));

    // A new utterance with an empty pre-roll.
    vad.processSamples(sequence({{Hop::loud, 7}, {Hop::silence, 45}}));
    QCOMPARE(recorder.events.mid(3), (QStringList{QStringLiteral("start"), QStringLiteral("end"),
                                                  QStringLiteral("wav:%1").arg((7 + 45) * hop)}));
}

void TestVADService::refusesUnusableConfig_data()
{
    QTest::addColumn<qint64>("hopSize");
    QTest::addColumn<qint64>("preSpeechChunks");
    QTest::addColumn<qint64>("maxRecordingDurationSecs");
    QTest::newRow("hop size 0") << qint64(0) << qint64(12) << qint64(180);
    QTest::newRow("negative hop size") << qint64(-1) << qint64(12) << qint64(180);
    QTest::newRow("negative pre-roll") << qint64(1024) << qint64(-1) << qint64(180);
    QTest::newRow("no maximum duration") << qint64(1024) << qint64(12) << qint64(0);
    QTest::newRow("negative maximum duration") << qint64(1024) << qint64(12) << qint64(-180);
    QTest::newRow("most negative maximum duration")
        << qint64(1024) << qint64(12) << std::numeric_limits<qint64>::min();
}

void TestVADService::refusesUnusableConfig()
{
    QFETCH(qint64, hopSize);
    QFETCH(qint64, preSpeechChunks);
    QFETCH(qint64, maxRecordingDurationSecs);
    VadConfig config = VadConfig::standard();
    config.hopSize = hopSize;
    config.preSpeechChunks = preSpeechChunks;
    config.maxRecordingDurationSecs = maxRecordingDurationSecs;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, VADService(config, 48000));
}

void TestVADService::hugeMaximumDurationNeverCuts_data()
{
    QTest::addColumn<qint64>("maxRecordingDurationSecs");
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("first one past the millisecond range") << std::numeric_limits<qint64>::max() / 1000 + 1;
    QTest::newRow("last one in the millisecond range") << std::numeric_limits<qint64>::max() / 1000;
}

void TestVADService::hugeMaximumDurationNeverCuts()
{
    // The limit in milliseconds would overflow a plain product.
    QFETCH(qint64, maxRecordingDurationSecs);
    VadConfig config = VadConfig::standard();
    config.maxRecordingDurationSecs = maxRecordingDurationSecs;
    qint64 now = 0;
    VADService vad(config, 48000, [&now] { return now; });
    Recorder recorder;
    recorder.attach(vad);

    vad.processSamples(sequence({{Hop::loud, 8}}));
    now = std::numeric_limits<qint64>::max() / 2;
    vad.processSamples(sequence({{Hop::loud, 1}}));
    QCOMPARE(recorder.events, QStringList{QStringLiteral("start")});
    // Silence still ends the utterance.
    vad.processSamples(sequence({{Hop::silence, 45}}));
    QCOMPARE(recorder.events, (QStringList{QStringLiteral("start"), QStringLiteral("end"),
                                           QStringLiteral("wav:%1").arg((8 + 1 + 45) * hop)}));
}

void TestVADService::matchesThePlainAlgorithm_data()
{
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed = 1; seed <= 60; ++seed) {
        QTest::addRow("seed %u", seed) << seed;
    }
}

// Random configurations (hop sizes that are no multiple of the vector width,
// short pre-rolls and hang-overs) fed in random pieces of random levels,
// with clicks and a clock that runs past the maximum duration.
void TestVADService::matchesThePlainAlgorithm()
{
    QFETCH(unsigned, seed);
    std::mt19937 random(seed);
    auto below = [&random](unsigned n) { return random() % n; };

    VadConfig config = VadConfig::standard();
    config.hopSize = 1 + below(100);
    config.preSpeechChunks = below(6);
    config.silenceChunks = 1 + below(8);
    config.minSpeechChunks = below(5);
    config.maxRecordingDurationSecs = 1 + below(3);
    qint64 now = 5000;
    const auto clock = [&now] { return now; };

    QStringList events;
    VADService vad(config, 16000, clock);
    vad.onSpeechStart = [&events] { events << QStringLiteral("start"); };
    vad.onSpeechEnd = [&events] { events << QStringLiteral("end"); };
    vad.onSpeechDetected = [&events](const QByteArray &wav) {
        events << QStringLiteral("wav:%1:%2").arg((wav.size() - 44) / 2).arg(qHash(wav));
    };
    QStringList expected;
    PlainDetector plain(config, 16000, clock, &expected);

    for (int piece = 0; piece < 300; ++piece) {
        std::vector<float> samples(below(300));
        const float level = std::array{0.001F, 0.006F, 0.05F}[below(3)];
        for (size_t i = 0; i < samples.size(); ++i) {
            const float jitter = 1.0F + static_cast<float>(below(50)) / 1000.0F;
            samples[i] = (i % 2 == 0 ? level : -level) * jitter;
        }
        if (!samples.empty() && below(4) == 0) {
            samples[below(static_cast<unsigned>(samples.size()))] = below(2) == 0 ? 0.04F : -0.04F;
        }
        vad.processSamples(samples);
        plain.processSamples(samples);
        now += below(200);
    }
    QVERIFY(expected.contains(QStringLiteral("end")));
    QCOMPARE(events, expected);
}

QTEST_GUILESS_MAIN(TestVADService)
#include "tst_vadservice.moc"
