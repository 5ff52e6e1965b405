#include "Platform/Linux/PulseSystemAudioSource.h"
#include "Platform/Linux/QtAudioDeviceList.h"
#include "Platform/Linux/QtMicrophoneSource.h"
#include "Services/AudioCaptureService.h"
#include "Utilities/WAVEncoder.h"
#include "fakes/TaskRunner.h"
#include "fakes/WavReader.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <numbers>

// The capture service on the private PulseAudio server that scripts/test
// starts: a tone or a spoken sentence played into the default sink must come
// out of the system-audio path, one played into the microphone's feed sink
// out of the microphone path.
namespace {

using WavReader::sampleAt;

quint32 rateOf(const QByteArray &wav)
{
    quint32 value = 0;
    std::memcpy(&value, wav.constData() + 24, 4);
    return value;
}

qsizetype samplesOf(const QByteArray &wav)
{
    return (wav.size() - 44) / 2;
}

double rmsOf(const QByteArray &wav)
{
    const qsizetype n = samplesOf(wav);
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = sampleAt(wav, i) / 32767.0;
        sum += v * v;
    }
    return n > 0 ? std::sqrt(sum / double(n)) : 0.0;
}

// Silence, a 450 Hz sine (36 whole cycles in 80 ms) of the given amplitude,
// silence; mono 48 kHz.
QByteArray toneFile(double leadSeconds, double toneSeconds, double tailSeconds, float amplitude)
{
    const int rate = 48000;
    std::vector<float> samples;
    samples.resize(size_t(leadSeconds * rate), 0.0F);
    const auto toneSamples = size_t(toneSeconds * rate);
    for (size_t i = 0; i < toneSamples; ++i) {
        samples.push_back(amplitude * float(std::sin(2.0 * std::numbers::pi * 450.0 * double(i) / rate)));
    }
    samples.resize(samples.size() + size_t(tailSeconds * rate), 0.0F);
    return WAVEncoder::encode(samples, rate, 1);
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
    void toneBurstGivesStartAndStop();
    void spokenSentenceIsOneUtterance();
    void microphoneChunksAtItsRate();
    void deviceLists();
    void permission();

private:
    // Plays the file into the sink, returning when it has been played.
    void play(const QByteArray &wav, const QString &sink);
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
                                                      std::make_unique<QtMicrophoneSource>(),
                                                      std::make_unique<QtAudioDeviceList>());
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
    static int counter = 0;
    const QString path = m_dir.filePath(QStringLiteral("play%1.wav").arg(++counter));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wav);
    file.close();
    QProcess paplay;
    paplay.start(QStringLiteral("paplay"),
                 {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), sink, path});
    QVERIFY(paplay.waitForFinished(30000));
    QCOMPARE(paplay.exitCode(), 0);
}

void TestRealAudio::toneArrivesAsChunks()
{
    QList<QByteArray> chunks;
    connect(m_service.get(), &AudioCaptureService::speechDetected,
            [&chunks](const QByteArray &wav) { chunks << wav; });
    runTaskOrThrow(m_service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QTRY_VERIFY(m_service->isCapturing());

    play(toneFile(0.2, 1.0, 0.3, 0.5F), qEnvironmentVariable("KESTRO_PULSE_SINK"));
    QTRY_VERIFY_WITH_TIMEOUT(chunks.size() > 10 && rmsOf(chunks.last()) < 0.01, 10000);

    // The full-length chunks inside the tone (not the two at its edges)
    // carry its level: amplitude / sqrt(2).
    QList<double> levels;
    for (const QByteArray &chunk : chunks) {
        QVERIFY(chunk.size() <= 7724);
        QCOMPARE(rateOf(chunk), 48000U);
        if (samplesOf(chunk) == 3840 && rmsOf(chunk) > 0.05) {
            levels << rmsOf(chunk);
        }
    }
    QVERIFY2(levels.size() >= 10, qPrintable(QString::number(levels.size())));
    int loud = 0;
    for (qsizetype i = 1; i + 1 < levels.size(); ++i, ++loud) {
        QVERIFY2(std::abs(levels[i] - 0.5 / std::numbers::sqrt2) < 0.005,
                 qPrintable(QString::number(levels[i])));
    }
    QVERIFY(loud >= 8);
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

    play(toneFile(0.5, 0.5, 1.5, 0.3F), qEnvironmentVariable("KESTRO_PULSE_SINK"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 10000);
    QCOMPARE(events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped"),
                                  QStringLiteral("utterance")}));
    // Pre-roll, the burst (23.4 hops) and the 45 silent hops that ended it.
    QCOMPARE(rateOf(utterance), 48000U);
    const double hops = double(samplesOf(utterance)) / 1024.0;
    QVERIFY2(hops >= 12 + 23 + 45 - 2 && hops <= 12 + 25 + 45 + 2, qPrintable(QString::number(hops)));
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
    // Silence around the sentence, so that the end is heard.
    play(toneFile(0.3, 0, 0, 0), qEnvironmentVariable("KESTRO_PULSE_SINK"));
    play(spokenBytes, qEnvironmentVariable("KESTRO_PULSE_SINK"));
    play(toneFile(1.5, 0, 0, 0), qEnvironmentVariable("KESTRO_PULSE_SINK"));
    QTRY_COMPARE_WITH_TIMEOUT(utterances.size(), 1, 10000);
    QCOMPARE(started.size(), 1);
    QCOMPARE(stopped.size(), 1);
    // The utterance holds the whole sentence (espeak-ng writes 22050 Hz
    // 16-bit mono) plus the closing silence.
    const double spokenSeconds = double(spokenBytes.size() - 44) / 2 / 22050;
    const double seconds = double(samplesOf(utterances.first().first().toByteArray())) / 48000;
    QVERIFY2(seconds > spokenSeconds * 0.7 && seconds < spokenSeconds + 2.0,
             qPrintable(QStringLiteral("%1 s for %2 s of speech").arg(seconds).arg(spokenSeconds)));
}

void TestRealAudio::microphoneChunksAtItsRate()
{
    QList<QByteArray> chunks;
    connect(m_service.get(), &AudioCaptureService::micAudioDetected,
            [&chunks](const QByteArray &wav) { chunks << wav; });
    runTaskOrThrow(m_service->startMicrophoneCapture());
    QTRY_VERIFY(m_service->isMicCapturing());
    play(toneFile(0.1, 0.5, 0.1, 0.5F), qEnvironmentVariable("KESTRO_PULSE_MIC_FEED"));
    QTRY_VERIFY_WITH_TIMEOUT(chunks.size() >= 5, 10000);
    m_service->stopMicrophoneCapture();

    const quint32 rate = m_service->sampleRate();
    QVERIFY2(rate == 44100U || rate == 48000U, qPrintable(QString::number(rate)));
    bool heard = false;
    for (const QByteArray &chunk : chunks) {
        QCOMPARE(rateOf(chunk), rate);
        QCOMPARE(samplesOf(chunk), qsizetype(rate * 80 / 1000));
        heard = heard || rmsOf(chunk) > 0.3;
    }
    QVERIFY(heard);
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

QTEST_GUILESS_MAIN(TestRealAudio)
#include "tst_realaudio.moc"
