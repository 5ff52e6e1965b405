#include "Platform/Linux/PulseDeviceList.h"
#include "Platform/Linux/PulseMicrophoneSource.h"
#include "Platform/Linux/PulseSystemAudioSource.h"
#include "Services/AudioCaptureService.h"
#include "Utilities/WAVEncoder.h"
#include "audio/soundservertestsupport.h"
#include "backend/backendtestsupport.h"
#include "fakes/TaskRunner.h"
#include "fakes/WavReader.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>

// The capture service on the private PulseAudio server that scripts/test
// starts: a tone or a spoken sentence played into the default sink must come
// out of the system-audio path, one played into the microphone's feed sink
// out of the microphone path.
namespace {

using WavReader::ChunkLog;
using WavReader::energyOf;
using WavReader::quietEdges;
using WavReader::rateOf;
using WavReader::rmsOf;
using WavReader::sampleCount;
using WavReader::soundSpan;

QString percentOf(double value, double expected)
{
    return QStringLiteral("%1 % of the expected %2").arg(100.0 * value / expected, 0, 'f', 2).arg(expected);
}

// Silence, a sine (450 Hz: 36 whole cycles in 80 ms) of the given amplitude,
// silence; mono 48 kHz.
QByteArray toneFile(double leadSeconds, double toneSeconds, double tailSeconds, float amplitude,
                    double frequency = 450.0)
{
    const int rate = 48000;
    std::vector<float> samples;
    samples.resize(size_t(leadSeconds * rate), 0.0F);
    const auto toneSamples = size_t(toneSeconds * rate);
    for (size_t i = 0; i < toneSamples; ++i) {
        samples.push_back(amplitude * float(std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate)));
    }
    samples.resize(samples.size() + size_t(tailSeconds * rate), 0.0F);
    return WAVEncoder::encode(samples, rate, 1);
}

// What pactl prints, or nothing when it failed.
QString pactlOutput(const QStringList &arguments)
{
    return SoundServerDevices::pactl(arguments).value_or(QString());
}

QString thisProcess()
{
    return QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
}

// How many connections this process has to the sound server.
qsizetype connectionsOfThisProcess()
{
    qsizetype count = 0;
    for (const QString &client :
         pactlOutput({QStringLiteral("list"), QStringLiteral("clients")}).split(QStringLiteral("Client #"))) {
        count += client.contains(thisProcess()) ? 1 : 0;
    }
    return count;
}

// The sources this process's record streams are on, by name, as the sound
// server lists them.
QStringList recordedSources()
{
    const auto run = pactlOutput;
    QHash<QString, QString> names;
    for (const QString &line :
         run({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")})
             .split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 1) {
            names.insert(fields.at(0), fields.at(1));
        }
    }
    static const QRegularExpression source(QStringLiteral("^\\s*Source: (\\d+)$"),
                                           QRegularExpression::MultilineOption);
    const QString process = thisProcess();
    QStringList recorded;
    for (const QString &stream : run({QStringLiteral("list"), QStringLiteral("source-outputs")})
                                     .split(QStringLiteral("Source Output #"))) {
        const QRegularExpressionMatch match = source.match(stream);
        if (match.hasMatch() && stream.contains(process)) {
            recorded << names.value(match.captured(1));
        }
    }
    return recorded;
}

// The faults of a stream's chunks, one line each: every one a valid WAV of
// exactly 80 ms (a short one would shift every later chunk's boundary).
QStringList faultsOf(const QList<QByteArray> &chunks)
{
    QStringList faults;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QString fault = WavReader::frameFault(chunks[i]);
        if (fault.isEmpty() && sampleCount(chunks[i]) != qsizetype(rateOf(chunks[i]) * 80 / 1000)) {
            fault = QStringLiteral("%1 samples at %2 Hz, not 80 ms")
                        .arg(sampleCount(chunks[i]))
                        .arg(rateOf(chunks[i]));
        }
        if (!fault.isEmpty()) {
            faults << QStringLiteral("chunk %1 of %2: %3").arg(i).arg(chunks.size()).arg(fault);
        }
    }
    return faults;
}

// When each chunk of a stream arrived, and which were loud.
struct TimedChunks
{
    WavReader::ChunkLog log;
    QList<qint64> at;
    // The first loud chunk from that time on, or -1.
    [[nodiscard]] qint64 firstLoudFrom(qint64 time) const
    {
        for (qsizetype i = 0; i < at.size(); ++i) {
            if (at.at(i) >= time && log.levels().at(i) > 0.1) {
                return at.at(i);
            }
        }
        return -1;
    }
};

// Silence, then twelve steps of 100 ms of the 450 Hz sine, the amplitude
// rising by 0.05 from 0.05 to 0.6, then silence; mono 48 kHz.
QByteArray stepsFile()
{
    const int rate = 48000;
    std::vector<float> samples(size_t(0.2 * rate), 0.0F);
    for (int i = 0; i < 12 * rate / 10; ++i) {
        const float amplitude = 0.05F * float(i / (rate / 10) + 1);
        samples.push_back(amplitude * float(std::sin(2.0 * std::numbers::pi * 450.0 * double(i) / rate)));
    }
    samples.resize(samples.size() + size_t(0.3 * rate), 0.0F);
    return WAVEncoder::encode(samples, rate, 1);
}

double peakOf(const QByteArray &wav)
{
    int peak = 0;
    for (qsizetype i = 0; i < sampleCount(wav); ++i) {
        peak = std::max(peak, std::abs(int(WavReader::sampleAt(wav, i))));
    }
    return peak / 32767.0;
}

// The level the source had under each chunk, as its witness recorded it:
// the chunks laid over the witness's, the first sound of each on the other's
// (both recorded the same source at the same rate, sample for sample); -1
// where the witness has nothing.
QList<double> levelsThere(const QList<QByteArray> &chunks, const QList<QByteArray> &witnessed)
{
    std::vector<qint16> there;
    for (const QByteArray &chunk : witnessed) {
        for (qsizetype i = 0; i < sampleCount(chunk); ++i) {
            there.push_back(WavReader::sampleAt(chunk, i));
        }
    }
    const auto firstThere =
        qsizetype(std::find_if_not(there.begin(), there.end(), WavReader::isSilence) - there.begin());
    qsizetype firstHere = -1;
    qsizetype position = 0;
    for (const QByteArray &chunk : chunks) {
        const qsizetype lead = quietEdges(chunk).first;
        if (lead < sampleCount(chunk)) {
            firstHere = position + lead;
            break;
        }
        position += sampleCount(chunk);
    }
    QList<double> levels;
    position = 0;
    for (const QByteArray &chunk : chunks) {
        const qsizetype n = sampleCount(chunk);
        const qsizetype start = position - firstHere + firstThere;
        if (firstHere < 0 || start < 0 || start + n > qsizetype(there.size()) || n == 0) {
            levels << -1.0;
        } else {
            double sum = 0;
            for (qsizetype i = start; i < start + n; ++i) {
                const double v = there[size_t(i)] / 32767.0;
                sum += v * v;
            }
            levels << std::sqrt(sum / double(n));
        }
        position += n;
    }
    return levels;
}

qsizetype soundSamplesOf(const QByteArray &wav)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < sampleCount(wav); ++i) {
        count += WavReader::isSilence(WavReader::sampleAt(wav, i)) ? 0 : 1;
    }
    return count;
}

// Whether the loudest tone of CHUNKS is FREQUENCY. A player starved on a
// loaded machine leaves gaps that shift the estimate by a step or two of
// its 5 Hz grid; the other tones of these tests lie 110 Hz or more away,
// and audio taken at the wrong rate 35 Hz or more.
bool carriesTone(const QList<QByteArray> &chunks, double frequency, QString *found)
{
    const double dominant = WavReader::dominantFrequency(chunks);
    *found = QStringLiteral("%1 Hz for %2 Hz").arg(dominant).arg(frequency);
    return std::abs(dominant - frequency) <= 10.0;
}

} // namespace

class TestRealAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void toneArrivesAsChunks();
    void stepsArriveInOrder();
    void toneBurstGivesStartAndStop();
    void spokenSentenceIsOneUtterance();
    void microphoneChunksAtItsRate();
    void deviceLists();
    void permission();
    void eachStreamCarriesItsOwnTone();
    void chosenMicrophoneThatIsGoneFallsBack();
    void chosenMicrophoneUnpluggedAndBack();
    void heldMainThreadLosesNoAudio();
    void systemAudioFollowsTheDefaultSink();
    void captureReturnsAfterTheServerRestarts();

private:
    // Plays the file into the sink, returning when it has been played.
    void play(const QByteArray &wav, const QString &sink);
    // Starts playing it, for the caller to wait on.
    std::unique_ptr<QProcess> startPlaying(const QByteArray &wav, const QString &sink);
    // A tone on the default sink and another on the chosen microphone, at
    // once; each stream must carry its own, all of it, in whole frames only.
    // `whilePlaying` runs right after the players started.
    void checkOwnTones(const QString &systemSink, double systemFrequency, double seconds = 1.0,
                       const std::function<void()> &whilePlaying = {});
    void soundServer(const QStringList &arguments);
    std::unique_ptr<AudioCaptureService> makeService();

    QTemporaryDir m_dir;
    std::unique_ptr<AudioCaptureService> m_service;
};

void TestRealAudio::initTestCase()
{
    if (qEnvironmentVariable("KESTRO_PULSEAUDIO") != QLatin1String("1")) {
        QSKIP("no private PulseAudio server (scripts/test starts one)");
    }
    QVERIFY(m_dir.isValid());
}

void TestRealAudio::init()
{
    m_service = std::make_unique<AudioCaptureService>(std::make_unique<PulseSystemAudioSource>(),
                                                      std::make_unique<PulseMicrophoneSource>(),
                                                      std::make_unique<PulseDeviceList>());
    // The default source is a silent one; the microphone is the input chosen.
    m_service->setChosenInput([] { return qEnvironmentVariable("KESTRO_PULSE_MIC"); });
}

void TestRealAudio::cleanup()
{
    if (m_service) {
        m_service->stopMicrophoneCapture();
        m_service->stopSystemCapture();
        m_service.reset();
    }
}

void TestRealAudio::play(const QByteArray &wav, const QString &sink)
{
    const std::unique_ptr<QProcess> paplay = startPlaying(wav, sink);
    QVERIFY(paplay->waitForFinished(30000));
    QCOMPARE(paplay->exitCode(), 0);
}

std::unique_ptr<QProcess> TestRealAudio::startPlaying(const QByteArray &wav, const QString &sink)
{
    static int counter = 0;
    const QString path = m_dir.filePath(QStringLiteral("play%1.wav").arg(++counter));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(wav);
        file.close();
    }
    auto paplay = std::make_unique<QProcess>();
    paplay->start(QStringLiteral("paplay"),
                  {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), sink, path});
    return paplay;
}

void TestRealAudio::soundServer(const QStringList &arguments)
{
    QProcess control;
    control.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    control.start(qEnvironmentVariable("KESTRO_SOUND_SERVER_CTL"), arguments);
    QVERIFY(control.waitForFinished(60000));
    QCOMPARE(control.exitCode(), 0);
}

void TestRealAudio::toneArrivesAsChunks()
{
    ChunkLog received;
    connect(m_service.get(), &AudioCaptureService::speechDetected,
            [&received](const QByteArray &wav) { received.add(wav); });
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing());

    const QByteArray tone = toneFile(0.2, 1.0, 0.3, 0.5F);
    SourceWitness witness(qEnvironmentVariable("KESTRO_PULSE_SINK") + QStringLiteral(".monitor"));
    QTRY_VERIFY_WITH_TIMEOUT(witness.recorded().chunks().size() >= 2, 10000);
    play(tone, qEnvironmentVariable("KESTRO_PULSE_SINK"));
    const double toneEnergy = energyOf(tone);
    QTRY_VERIFY2_WITH_TIMEOUT(received.passed(0.2 * toneEnergy, 5) &&
                                  witness.recorded().passed(0.2 * toneEnergy, 5),
                              qPrintable(percentOf(received.energy(), toneEnergy)), 10000);
    const QList<QByteArray> chunks = received.chunks();
    const WavReader::ChunkLog &reached = witness.recorded();
    qInfo("the source had %s, the program delivered %s", qPrintable(percentOf(reached.energy(), toneEnergy)),
          qPrintable(percentOf(received.energy(), reached.energy())));

    // The tone reached the sink's monitor, all but what a starved player
    // lost; the program delivered all of what was there (an 80 ms chunk is
    // 8 % of the tone): no chunk lost or doubled, the gain applied once.
    QVERIFY2(reached.energy() > 0.7 * toneEnergy && reached.energy() < 1.02 * toneEnergy,
             qPrintable(percentOf(reached.energy(), toneEnergy)));
    QVERIFY2(received.energy() > 0.98 * reached.energy() && received.energy() < 1.02 * reached.energy(),
             qPrintable(percentOf(received.energy(), reached.energy())));
    // No chunk lost and every sample at 48 kHz: the tone is at least as long
    // as there, but for half a chunk at its edges.
    QVERIFY2(soundSpan(chunks) > soundSpan(reached.chunks()) - 1920,
             qPrintable(QStringLiteral("%1 of %2").arg(soundSpan(chunks)).arg(soundSpan(reached.chunks()))));

    // The tone's level: amplitude / sqrt(2). Where the player was starved a
    // chunk is partly silent, so it is quieter, never louder.
    const double level = 0.5 / std::numbers::sqrt2;
    const QList<double> there = levelsThere(chunks, reached.chunks());
    QList<std::pair<double, double>> levels;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QByteArray &chunk = chunks.at(i);
        QVERIFY(chunk.size() <= 7724);
        QCOMPARE(rateOf(chunk), 48000U);
        QVERIFY2(rmsOf(chunk) < level + 0.005, qPrintable(QString::number(rmsOf(chunk))));
        if (sampleCount(chunk) == 3840 && rmsOf(chunk) > 0.05) {
            levels.append({rmsOf(chunk), there.at(i)});
        }
    }
    // Most full-length chunks inside the tone (not the two at its edges)
    // carry exactly the level the source had over the same stretch.
    QVERIFY2(levels.size() >= 10, qPrintable(QString::number(levels.size())));
    QStringList interior;
    qsizetype atLevel = 0;
    for (qsizetype i = 1; i + 1 < levels.size(); ++i) {
        const auto [here, source] = levels.at(i);
        interior << QStringLiteral("%1/%2").arg(here, 0, 'f', 4).arg(source, 0, 'f', 4);
        atLevel += std::abs(here - source) < 0.005 ? 1 : 0;
    }
    QVERIFY2(2 * atLevel > interior.size(), qPrintable(interior.join(u' ')));
}

void TestRealAudio::stepsArriveInOrder()
{
    ChunkLog received;
    connect(m_service.get(), &AudioCaptureService::speechDetected,
            [&received](const QByteArray &wav) { received.add(wav); });
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing());

    const QByteArray steps = stepsFile();
    play(steps, qEnvironmentVariable("KESTRO_PULSE_SINK"));
    QTRY_VERIFY2_WITH_TIMEOUT(received.passed(0.2 * energyOf(steps), 5),
                              qPrintable(percentOf(received.energy(), energyOf(steps))), 10000);

    // A chunk's peak is that of the highest step in it. Silence that the
    // sound server played for a starved player can lower a chunk's level but
    // not its peak, as long as a quarter of the chunk is sound: in capture
    // order the peaks never fall, and none is above the highest step.
    QStringList peaks;
    double previous = 0;
    for (const QByteArray &chunk : received.chunks()) {
        if (soundSamplesOf(chunk) < 960) {
            continue;
        }
        const double peak = peakOf(chunk);
        peaks << QString::number(peak, 'f', 3);
        QVERIFY2(peak > 0.98 * previous && peak < 0.6 * 1.01, qPrintable(peaks.join(u' ')));
        previous = peak;
    }
    // From the lowest steps to the highest (one or two steps may have gone
    // to a starved player).
    QVERIFY2(!peaks.isEmpty() && peaks.first().toDouble() < 0.16 && previous > 0.54,
             qPrintable(peaks.join(u' ')));
}

void TestRealAudio::toneBurstGivesStartAndStop()
{
    QStringList events;
    QByteArray utterance;
    connect(m_service.get(), &AudioCaptureService::candidateSpeechStarted,
            [&events] { events << QStringLiteral("started"); });
    connect(m_service.get(), &AudioCaptureService::candidateSpeechStopped,
            [&events](qint64) { events << QStringLiteral("stopped"); });
    connect(m_service.get(), &AudioCaptureService::speechDetected,
            [&events, &utterance](const QByteArray &wav) {
                events << QStringLiteral("utterance");
                utterance = wav;
            });
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing());

    const QByteArray burst = toneFile(0.5, 0.5, 1.5, 0.3F);
    SourceWitness witness(qEnvironmentVariable("KESTRO_PULSE_SINK") + QStringLiteral(".monitor"));
    QTRY_VERIFY_WITH_TIMEOUT(witness.recorded().chunks().size() >= 2, 10000);
    play(burst, qEnvironmentVariable("KESTRO_PULSE_SINK"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(witness.recorded().passed(0.2 * energyOf(burst), 5), 10000);
    const double reached = witness.recorded().energy();
    QCOMPARE(events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped"),
                                  QStringLiteral("utterance")}));
    QCOMPARE(rateOf(utterance), 48000U);
    // The burst reached the sink's monitor, all but what a starved player
    // lost; the utterance holds all of what was there (23.4 hops, longer by
    // any silence the sound server played for a starved player; a chunk is
    // 16 % of it), once, at its gain.
    QVERIFY2(reached > 0.7 * energyOf(burst) && reached < 1.02 * energyOf(burst),
             qPrintable(percentOf(reached, energyOf(burst))));
    QVERIFY2(energyOf(utterance) > 0.95 * reached && energyOf(utterance) < 1.02 * reached,
             qPrintable(percentOf(energyOf(utterance), reached)));
    QVERIFY2(soundSpan({utterance}) > soundSpan({burst}) - 512,
             qPrintable(QString::number(soundSpan({utterance}))));
    // Before it the pre-roll, after it the 45 silent hops that ended it; the
    // hop that holds an edge of the burst may count either way.
    const auto [lead, tail] = quietEdges(utterance);
    const QString edges = QStringLiteral("%1 and %2 hops").arg(lead / 1024.0).arg(tail / 1024.0);
    QVERIFY2(lead >= 11 * 1024 && lead <= 13 * 1024, qPrintable(edges));
    QVERIFY2(tail >= 44 * 1024 && tail <= 46 * 1024, qPrintable(edges));
}

void TestRealAudio::spokenSentenceIsOneUtterance()
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty()) {
        QSKIP("espeak-ng is not installed");
    }
    const QString speech = m_dir.filePath(QStringLiteral("speech.wav"));
    QProcess tts;
    tts.start(espeak,
              {QStringLiteral("-w"), speech, QStringLiteral("Tell me about the last project you led.")});
    QVERIFY(tts.waitForFinished(30000));
    QCOMPARE(tts.exitCode(), 0);
    QFile spoken(speech);
    QVERIFY(spoken.open(QIODevice::ReadOnly));
    const QByteArray spokenBytes = spoken.readAll();

    QSignalSpy started(m_service.get(), &AudioCaptureService::candidateSpeechStarted);
    QSignalSpy stopped(m_service.get(), &AudioCaptureService::candidateSpeechStopped);
    QSignalSpy utterances(m_service.get(), &AudioCaptureService::speechDetected);
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing());
    SourceWitness witness(qEnvironmentVariable("KESTRO_PULSE_SINK") + QStringLiteral(".monitor"));
    QTRY_VERIFY_WITH_TIMEOUT(witness.recorded().chunks().size() >= 2, 10000);
    // Silence around the sentence, so that the end is heard.
    play(toneFile(0.3, 0, 0, 0), qEnvironmentVariable("KESTRO_PULSE_SINK"));
    play(spokenBytes, qEnvironmentVariable("KESTRO_PULSE_SINK"));
    play(toneFile(1.5, 0, 0, 0), qEnvironmentVariable("KESTRO_PULSE_SINK"));
    QTRY_COMPARE_WITH_TIMEOUT(utterances.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(witness.recorded().passed(0.2 * energyOf(spokenBytes), 5), 10000);
    const double reached = witness.recorded().energy();
    QCOMPARE(started.size(), 1);
    QCOMPARE(stopped.size(), 1);
    // The sentence reached the sink's monitor, all but what a starved player
    // lost (espeak-ng writes 22050 Hz 16-bit mono, the sound server
    // resamples it to 48 kHz). The utterance holds all of what was there,
    // once, and ends with the 45 silent hops after it (the sentence fades out
    // below the detector's threshold, so the quiet part at its end may be
    // shorter).
    const QByteArray utterance = utterances.first().first().toByteArray();
    QCOMPARE(rateOf(utterance), 48000U);
    const double spokenSeconds = double(sampleCount(spokenBytes)) / rateOf(spokenBytes);
    const double seconds = double(sampleCount(utterance)) / 48000;
    QVERIFY2(seconds > spokenSeconds * 0.7,
             qPrintable(QStringLiteral("%1 s for %2 s of speech").arg(seconds).arg(spokenSeconds)));
    QVERIFY2(reached > 0.7 * energyOf(spokenBytes) && reached < 1.03 * energyOf(spokenBytes),
             qPrintable(percentOf(reached, energyOf(spokenBytes))));
    qInfo("the utterance holds %s", qPrintable(percentOf(energyOf(utterance), reached)));
    QVERIFY2(energyOf(utterance) > 0.95 * reached && energyOf(utterance) < 1.03 * reached,
             qPrintable(percentOf(energyOf(utterance), reached)));
    QVERIFY2(quietEdges(utterance).second <= 46 * 1024,
             qPrintable(QString::number(quietEdges(utterance).second / 1024.0)));
}

void TestRealAudio::microphoneChunksAtItsRate()
{
    ChunkLog received;
    connect(m_service.get(), &AudioCaptureService::micAudioDetected,
            [&received](const QByteArray &wav) { received.add(wav); });
    runTaskOrThrow(m_service->startMicrophoneCapture());
    QTRY_VERIFY(m_service->isMicCapturing());
    const QByteArray tone = toneFile(0.1, 1.0, 0.1, 0.5F);
    SourceWitness witness(qEnvironmentVariable("KESTRO_PULSE_MIC"));
    QTRY_VERIFY_WITH_TIMEOUT(witness.recorded().chunks().size() >= 2, 10000);
    play(tone, qEnvironmentVariable("KESTRO_PULSE_MIC_FEED"));
    const double toneEnergy = energyOf(tone);
    QTRY_VERIFY2_WITH_TIMEOUT(received.passed(0.2 * toneEnergy, 5) &&
                                  witness.recorded().passed(0.2 * toneEnergy, 5),
                              qPrintable(percentOf(received.energy(), toneEnergy)), 10000);
    m_service->stopMicrophoneCapture();
    const QList<QByteArray> chunks = received.chunks();
    const WavReader::ChunkLog &reached = witness.recorded();
    qInfo("the source had %s, the program delivered %s", qPrintable(percentOf(reached.energy(), toneEnergy)),
          qPrintable(percentOf(received.energy(), reached.energy())));

    const quint32 rate = m_service->sampleRate();
    QVERIFY2(rate == 44100U || rate == 48000U, qPrintable(QString::number(rate)));
    // The tone reached the source, all but what a starved player lost (the
    // feed sink runs at 44.1 kHz).
    QVERIFY2(reached.energy() > 0.8 * toneEnergy && reached.energy() < 1.03 * toneEnergy,
             qPrintable(percentOf(reached.energy(), toneEnergy)));
    // All of what the source had (a chunk is 8 % of it), once, at its gain,
    // and as long as there at the rate of the chunks.
    QVERIFY2(received.energy() > 0.98 * reached.energy() && received.energy() < 1.02 * reached.energy(),
             qPrintable(percentOf(received.energy(), reached.energy())));
    QVERIFY2(soundSpan(chunks) > (soundSpan(reached.chunks()) - 480) * rate / SourceWitness::rate,
             qPrintable(QStringLiteral("%1 of %2").arg(soundSpan(chunks)).arg(soundSpan(reached.chunks()))));
    // Never louder than the tone, whatever silence the sound server put in.
    const double level = 0.5 / std::numbers::sqrt2;
    for (const QByteArray &chunk : chunks) {
        QCOMPARE(rateOf(chunk), rate);
        QCOMPARE(sampleCount(chunk), qsizetype(rate * 80 / 1000));
        QVERIFY2(rmsOf(chunk) < level + 0.01, qPrintable(QString::number(rmsOf(chunk))));
    }
}

void TestRealAudio::deviceLists()
{
    auto ids = [](const QList<AudioDevice> &devices) {
        QStringList out;
        for (const AudioDevice &device : devices) {
            out << device.id;
            if (device.isDefault) {
                return QStringList{QStringLiteral("a default flag")};
            }
        }
        return out;
    };
    QVERIFY(ids(m_service->getInputDevices()).contains(qEnvironmentVariable("KESTRO_PULSE_MIC")));
    QVERIFY(ids(m_service->getOutputDevices()).contains(qEnvironmentVariable("KESTRO_PULSE_SINK")));
    // Monitor sources are not inputs one could choose.
    for (const QString &id : ids(m_service->getInputDevices())) {
        QVERIFY2(!id.endsWith(QLatin1String(".monitor")), qPrintable(id));
    }
    // Listing leaves no connection behind: one that lives until the process
    // exits is dropped while it may be handling the server's events (Qt
    // Multimedia's, which aborted in libpulse at exit).
    QCOMPARE(connectionsOfThisProcess(), 0);
}

void TestRealAudio::permission()
{
    bool granted = false;
    auto runner = [](AudioCaptureService *service, bool &out) -> QCoro::Task<void> {
        out = co_await service->checkPermission();
    };
    QCoro::waitFor(runner(m_service.get(), granted));
    QVERIFY(granted);
}

void TestRealAudio::checkOwnTones(const QString &systemSink, double systemFrequency, double seconds,
                                  const std::function<void()> &whilePlaying)
{
    ChunkLog system;
    ChunkLog microphone;
    QObject receiving;
    connect(m_service.get(), &AudioCaptureService::speechDetected, &receiving,
            [&system](const QByteArray &wav) { system.add(wav); });
    connect(m_service.get(), &AudioCaptureService::micAudioDetected, &receiving,
            [&microphone](const QByteArray &wav) { microphone.add(wav); });
    const QByteArray systemTone = toneFile(0.1, seconds, 0.3, 0.5F, systemFrequency);
    const QByteArray microphoneTone = toneFile(0.1, seconds, 0.3, 0.5F, 660.0);
    // What reached each source: a starved player loses part of its tone
    // before the program could have it.
    SourceWitness systemThere(systemSink + QStringLiteral(".monitor"));
    SourceWitness microphoneThere(qEnvironmentVariable("KESTRO_PULSE_MIC"));
    QTRY_VERIFY_WITH_TIMEOUT(systemThere.recorded().chunks().size() >= 2 &&
                                 microphoneThere.recorded().chunks().size() >= 2,
                             10000);
    const std::unique_ptr<QProcess> systemPlayer = startPlaying(systemTone, systemSink);
    const std::unique_ptr<QProcess> microphonePlayer =
        startPlaying(microphoneTone, qEnvironmentVariable("KESTRO_PULSE_MIC_FEED"));
    if (whilePlaying) {
        whilePlaying();
    }
    const auto heard = [&] {
        return QStringLiteral("system %1 % and microphone %2 % of their tone's energy")
            .arg(100 * system.energy() / energyOf(systemTone), 0, 'f', 1)
            .arg(100 * microphone.energy() / energyOf(microphoneTone), 0, 'f', 1);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(system.passed(0.5 * energyOf(systemTone), 5) &&
                                  microphone.passed(0.5 * energyOf(microphoneTone), 5) &&
                                  systemThere.recorded().passed(0.5 * energyOf(systemTone), 5) &&
                                  microphoneThere.recorded().passed(0.5 * energyOf(microphoneTone), 5),
                              qPrintable(heard()), 15000 + int(seconds * 1000));
    for (QProcess *player : {systemPlayer.get(), microphonePlayer.get()}) {
        QVERIFY(player->state() == QProcess::NotRunning || player->waitForFinished(30000));
        QCOMPARE(player->exitCode(), 0);
    }
    QString tone;
    QVERIFY2(carriesTone(system.chunks(), systemFrequency, &tone), qPrintable(tone));
    QVERIFY2(carriesTone(microphone.chunks(), 660.0, &tone), qPrintable(tone));
    // Each source had its tone, all but what a starved player lost, and the
    // program delivered all of what it had (a chunk is 1 % of 7 s).
    const double systemReached = systemThere.recorded().energy();
    const double microphoneReached = microphoneThere.recorded().energy();
    const QString reached = heard() + QStringLiteral("; the sources had %1 % and %2 %")
                                          .arg(100 * systemReached / energyOf(systemTone), 0, 'f', 1)
                                          .arg(100 * microphoneReached / energyOf(microphoneTone), 0, 'f', 1);
    QVERIFY2(systemReached > 0.7 * energyOf(systemTone) && microphoneReached > 0.7 * energyOf(microphoneTone),
             qPrintable(reached));
    QVERIFY2(system.energy() > 0.99 * systemReached && system.energy() < 1.01 * systemReached,
             qPrintable(reached));
    QVERIFY2(microphone.energy() > 0.99 * microphoneReached && microphone.energy() < 1.01 * microphoneReached,
             qPrintable(reached));
    QStringList faults = faultsOf(system.chunks());
    faults << faultsOf(microphone.chunks());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestRealAudio::eachStreamCarriesItsOwnTone()
{
    runTaskOrThrow(m_service->startMicrophoneCapture());
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing() && m_service->isMicCapturing());
    checkOwnTones(qEnvironmentVariable("KESTRO_PULSE_SINK"), 440.0);
}

void TestRealAudio::chosenMicrophoneThatIsGoneFallsBack()
{
    m_service->setChosenInput([] { return QStringLiteral("kestro_unplugged"); });
    QTest::ignoreMessage(QtInfoMsg,
                         "[Audio] Chosen mic 'kestro_unplugged' is not connected — using the default input");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[Audio\\] Using mic device: '.*' "
                                                                      "\\(uniqueID=%1\\)$")
                                                           .arg(qEnvironmentVariable("KESTRO_PULSE_QUIET"))));
    runTaskOrThrow(m_service->startMicrophoneCapture());
    QTRY_VERIFY(m_service->isMicCapturing());
}

// A USB-like microphone, chosen, unplugged during the capture and plugged
// in again: the capture goes on from the default input (the silent source)
// with the fallback's line, never from another device in between, and
// records the chosen one again soon after it is back.
void TestRealAudio::chosenMicrophoneUnpluggedAndBack()
{
    const QString kind = qEnvironmentVariable("KESTRO_SOUND_SERVER", QStringLiteral("pulseaudio"));
    const QString usb = QStringLiteral("kestro_usb_mic");
    SoundServerDevices devices;
    QVERIFY(devices.plugIn(usb));
    m_service->setChosenInput([usb] { return usb; });
    BackendTest::LogCapture log;
    QSignalSpy lost(m_service.get(), &AudioCaptureService::soundServerLost);
    QSignalSpy missing(m_service.get(), &AudioCaptureService::microphoneMissing);
    QElapsedTimer clock;
    clock.start();
    TimedChunks microphone;
    WavReader::ChunkLog system;
    QObject receiving;
    connect(m_service.get(), &AudioCaptureService::micAudioDetected, &receiving, [&](const QByteArray &wav) {
        microphone.log.add(wav);
        microphone.at.append(clock.elapsed());
    });
    connect(m_service.get(), &AudioCaptureService::speechDetected, &receiving,
            [&system](const QByteArray &wav) { system.add(wav); });
    runTaskOrThrow(m_service->startMicrophoneCapture());
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing() && m_service->isMicCapturing());

    // The microphone's tone and the call's, all the while.
    const std::unique_ptr<QProcess> microphonePlayer =
        startPlaying(toneFile(0, 20, 0.2, 0.5F, 660.0), qEnvironmentVariable("KESTRO_PULSE_MIC_FEED"));
    const std::unique_ptr<QProcess> systemPlayer =
        startPlaying(toneFile(0, 20, 0.2, 0.5F, 440.0), qEnvironmentVariable("KESTRO_PULSE_SINK"));
    QTRY_VERIFY_WITH_TIMEOUT(microphone.firstLoudFrom(0) >= 0, 10000);

    // Unplugged: the default input, the silent one, is recorded instead.
    QVERIFY(devices.unplug(usb));
    const QString usingQuiet = QStringLiteral("[Audio] Using mic device: 'Kestro-Quiet' (uniqueID=%1)")
                                   .arg(qEnvironmentVariable("KESTRO_PULSE_QUIET"));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(usingQuiet), 5000);
    QVERIFY(log.contains(
        QStringLiteral("[Audio] Chosen mic '%1' is not connected — using the default input").arg(usb)));
    // An idle null sink's monitor delivers in bursts: a second of frames
    // may take longer to come.
    const qsizetype fallbackFrom = microphone.log.chunks().size();
    QTRY_VERIFY_WITH_TIMEOUT(microphone.log.chunks().size() >= fallbackFrom + 12, 10000);
    for (const double level : microphone.log.levels().mid(fallbackFrom)) {
        QVERIFY2(level < 0.01, qPrintable(QString::number(level)));
    }

    // Plugged in again: its tone again within 2 s.
    QVERIFY(devices.plugIn(usb));
    const qint64 back = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(microphone.firstLoudFrom(back) >= 0, 10000);
    const qint64 heardAfter = microphone.firstLoudFrom(back) - back;
    qInfo("%s: the chosen microphone heard again %lld ms after it was back", qPrintable(kind),
          static_cast<long long>(heardAfter));
    QVERIFY2(heardAfter <= 2000, qPrintable(QString::number(heardAfter)));
    QVERIFY(log.contains(QStringLiteral("[Audio] Chosen mic '%1' is back").arg(usb)));

    for (QProcess *player : {microphonePlayer.get(), systemPlayer.get()}) {
        player->kill();
        player->waitForFinished(10000);
    }
    m_service->stopMicrophoneCapture();
    m_service->stopSystemCapture();
    QString tone;
    QVERIFY2(carriesTone(system.chunks(), 440.0, &tone), qPrintable(tone));
    // The microphone's tone since it was back, one stretch: joined to the
    // stretch before it was unplugged, two phases would shift the peak.
    QList<QByteArray> sinceBack;
    for (qsizetype i = 0; i < microphone.at.size(); ++i) {
        if (microphone.at.at(i) >= back) {
            sinceBack << microphone.log.chunks().at(i);
        }
    }
    QVERIFY2(carriesTone(sinceBack, 660.0, &tone), qPrintable(tone));
    QStringList faults = faultsOf(system.chunks());
    faults << faultsOf(microphone.log.chunks());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    QCOMPARE(lost.size(), 0);
    QCOMPARE(missing.size(), 0);
}

// The main thread held for 5 s (a long layout, a burst of messages) while
// both tones play: nothing of either stream is lost, and the frames stay
// whole.
void TestRealAudio::heldMainThreadLosesNoAudio()
{
    runTaskOrThrow(m_service->startMicrophoneCapture());
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing() && m_service->isMicCapturing());
    checkOwnTones(qEnvironmentVariable("KESTRO_PULSE_SINK"), 440.0, 7.0, [] { QThread::sleep(5); });
}

void TestRealAudio::systemAudioFollowsTheDefaultSink()
{
    const QString speakers = qEnvironmentVariable("KESTRO_PULSE_SINK");
    const QString headphones = qEnvironmentVariable("KESTRO_PULSE_HEADPHONES");
    QSignalSpy stopped(m_service.get(), &AudioCaptureService::captureStopped);
    QSignalSpy lost(m_service.get(), &AudioCaptureService::soundServerLost);
    runTaskOrThrow(m_service->startMicrophoneCapture());
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing());
    checkOwnTones(speakers, 440.0);

    // Headphones plugged in during the call: the call plays there now.
    QVERIFY(SoundServerDevices::pactl({QStringLiteral("set-default-sink"), headphones}));
    // The system audio records the new default sink's monitor, and no longer
    // the old one's.
    const auto recordsMonitorOf = [](const QString &now, const QString &before) {
        const QStringList recorded = recordedSources();
        return recorded.contains(now + QStringLiteral(".monitor")) &&
               !recorded.contains(before + QStringLiteral(".monitor"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(recordsMonitorOf(headphones, speakers), 10000);
    checkOwnTones(headphones, 550.0);
    QVERIFY(SoundServerDevices::pactl({QStringLiteral("set-default-sink"), speakers}));
    QTRY_VERIFY_WITH_TIMEOUT(recordsMonitorOf(speakers, headphones), 10000);
    checkOwnTones(speakers, 440.0);
    QCOMPARE(stopped.size(), 0);
    QCOMPARE(lost.size(), 0);
}

void TestRealAudio::captureReturnsAfterTheServerRestarts()
{
    const QString kind = qEnvironmentVariable("KESTRO_SOUND_SERVER");
    const QString dir = qEnvironmentVariable("KESTRO_SOUND_SERVER_DIR");
    if (kind.isEmpty() || dir.isEmpty()) {
        QSKIP("the sound server cannot be restarted (scripts/test-session can)");
    }
    QSignalSpy lost(m_service.get(), &AudioCaptureService::soundServerLost);
    QSignalSpy restored(m_service.get(), &AudioCaptureService::soundServerRestored);
    QSignalSpy stopped(m_service.get(), &AudioCaptureService::captureStopped);
    runTaskOrThrow(m_service->startMicrophoneCapture());
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing() && m_service->isMicCapturing());
    checkOwnTones(qEnvironmentVariable("KESTRO_PULSE_SINK"), 440.0);

    soundServer({QStringLiteral("stop"), dir});
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
    QVERIFY(m_service->isInterrupted());
    QElapsedTimer away;
    away.start();
    // While the server is away, the capture waits for it: a time in which
    // it must not count as restored.
    QTest::qWait(1000);
    QVERIFY(m_service->isInterrupted());
    soundServer({QStringLiteral("start"), kind, dir});
    const qint64 startedAfter = away.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 15000);
    qInfo("%s: capture back %lld ms after the server was started again", qPrintable(kind),
          static_cast<long long>(away.elapsed() - startedAfter));
    QVERIFY(!m_service->isInterrupted());
    QVERIFY(m_service->isCapturing() && m_service->isMicCapturing());
    checkOwnTones(qEnvironmentVariable("KESTRO_PULSE_SINK"), 440.0);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(stopped.size(), 0);
}

QTEST_GUILESS_MAIN(TestRealAudio)
#include "tst_realaudio.moc"
