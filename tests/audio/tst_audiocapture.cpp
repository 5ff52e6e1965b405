#include "Services/AudioCaptureService.h"

#include "fakes/FakeAudioSources.h"
#include "fakes/TaskRunner.h"
#include "fakes/WavReader.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {

using WavReader::readU32;
using WavReader::sampleAt;
using WavReader::sampleCount;

// Mono samples that tell their position, and what the WAV holds for each.
float numbered(qsizetype i)
{
    return static_cast<float>(i % 65521 - 32760) / 32768.0F;
}

qint16 numberedEncoded(qsizetype i)
{
    return static_cast<qint16>(numbered(i) * 32767.0F);
}

std::vector<float> numberedRun(qsizetype from, qsizetype count)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        out[static_cast<size_t>(i)] = numbered(from + i);
    }
    return out;
}

// Interleaved stereo: left and right at constant, different levels.
std::vector<float> stereo(qsizetype frames, float left, float right)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (qsizetype i = 0; i < frames; ++i) {
        out[static_cast<size_t>(i) * 2] = left;
        out[static_cast<size_t>(i) * 2 + 1] = right;
    }
    return out;
}

// A square wave of the given level, mono.
std::vector<float> square(qsizetype samples, float level)
{
    std::vector<float> out(static_cast<size_t>(samples));
    for (qsizetype i = 0; i < samples; ++i) {
        out[static_cast<size_t>(i)] = (i % 2 == 0) ? level : -level;
    }
    return out;
}

struct Fixture
{
    // What startRawStreaming's capture sent; outlives the service.
    QList<QByteArray> chunks;
    FakeSystemAudio *system = nullptr;
    FakeMicrophone *mic = nullptr;
    FakeAudioDeviceList *devices = nullptr;
    std::unique_ptr<AudioCaptureService> service;

    Fixture()
    {
        auto s = std::make_unique<FakeSystemAudio>();
        auto m = std::make_unique<FakeMicrophone>();
        auto d = std::make_unique<FakeAudioDeviceList>();
        system = s.get();
        mic = m.get();
        devices = d.get();
        service = std::make_unique<AudioCaptureService>(std::move(s), std::move(m), std::move(d));
    }

    // Starts mode rawStreaming, collecting what it sends in `chunks`.
    void startRawStreaming()
    {
        QObject::connect(service.get(), &AudioCaptureService::speechDetected,
                         [this](const QByteArray &wav) { chunks << wav; });
        runTaskOrThrow(service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    }
};

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The chunks hold the numbered samples from `first` on, each once, in order,
// each chunk a whole one of `chunk` samples. Returns the one after the last.
qsizetype checkWholeAndInOrder(const QList<QByteArray> &chunks, qsizetype first, qsizetype chunk = 3840)
{
    qsizetype next = first;
    for (qsizetype c = 0; c < chunks.size(); ++c) {
        const QByteArray &wav = chunks.at(c);
        if (sampleCount(wav) != chunk) {
            qWarning("chunk %lld of %lld holds %lld samples", qlonglong(c), qlonglong(chunks.size()),
                     qlonglong(sampleCount(wav)));
            return -1;
        }
        for (qsizetype i = 0; i < sampleCount(wav); ++i, ++next) {
            if (sampleAt(wav, i) != numberedEncoded(next)) {
                qWarning("chunk %lld: sample %lld is not the next one", qlonglong(c), qlonglong(i));
                return -1;
            }
        }
    }
    return next;
}

} // namespace

class TestAudioCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawStreamingChunksOneSecondOfStereo();
    void ringBufferKeepsNewest();
    void rawStreamingKeepsEverySampleInOrder();
    void chunksStayWholeWhilePacketsLandDuringASend();
    void firstChunkWaitsToBeWhole();
    void heldMainThreadLosesNoAudio_data();
    void heldMainThreadLosesNoAudio();
    void waitingAudioIsBounded();
    void monoConversion_data();
    void monoConversion();
    void longStereoBuffersMatchFrameByFrame();
    void vadModeOrder();
    void detectorHearsAllOfALongBuffer();
    void rawStreamingSendsNoUtterances();
    void continuousPublishesNothing();
    void stopDropsPendingEvents();
    void stopEndsSourceBeforeClearing();
    void startRightAfterStop();
    void secondStartIsSkipped();
    void refusesZeroHopSize();
    void startFailurePassesThrough();
    void sourceEndingReconnects_data();
    void sourceEndingReconnects();
    void serverThatStaysAwayStopsBoth();
    void systemChunksKeepTheirRate();

    void microphoneFormats_data();
    void microphoneFormats();
    void microphoneChunkSizes_data();
    void microphoneChunkSizes();
    void microphoneRateChangeDropsOldSamples();
    void microphoneWithoutDevice();
    void chosenMicrophone_data();
    void chosenMicrophone();
    void unpluggedMicrophoneFallsBackAndReturns_data();
    void unpluggedMicrophoneFallsBackAndReturns();
    void onlyMicrophoneUnpluggedWaitsForOne();
    void serverGoneWhileWaitingForAMicrophone();
    void microphoneStopWhenIdle();

    void deviceLists();
    void permission();
};

void TestAudioCapture::rawStreamingChunksOneSecondOfStereo()
{
    Fixture f;
    f.startRawStreaming();
    const QList<QByteArray> &chunks = f.chunks;
    QCOMPARE(f.system->requestedRate(), 48000U);

    // 1 s at 48 kHz in buffers of 1024 frames, left 0.2 and right 0.4.
    qsizetype pushed = 0;
    while (pushed < 48000) {
        const qsizetype frames = std::min<qsizetype>(1024, 48000 - pushed);
        f.system->pushFloats(stereo(frames, 0.2F, 0.4F), 2);
        pushed += frames;
    }
    // Cut as they come; what is short of a chunk waits for the next one.
    QCOMPARE(f.service->ringBufferSize(), 48000 % 3840);
    QTRY_COMPARE(chunks.size(), 48000 / 3840);
    for (const QByteArray &chunk : chunks) {
        QCOMPARE(chunk.size(), 7724);
        QCOMPARE(readU32(chunk, 24), 48000U);
        QCOMPARE(sampleAt(chunk, 0), qint16(0.3F * 32767.0F));
    }
}

void TestAudioCapture::ringBufferKeepsNewest()
{
    Fixture f;
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::continuous, VadConfig::standard()));
    // Each sample tells its position: i / 200000.
    std::vector<float> samples(AudioCaptureService::ringBufferCapacity + 500);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(i) / 200000.0F;
    }
    for (size_t offset = 0; offset < samples.size(); offset += 4096) {
        const size_t n = std::min<size_t>(4096, samples.size() - offset);
        f.system->pushFloats(std::span(samples).subspan(offset, n), 1);
    }
    QCOMPARE(f.service->ringBufferSize(), AudioCaptureService::ringBufferCapacity);
    QCOMPARE(f.service->continuousSamples().size(), samples.size());
}

void TestAudioCapture::rawStreamingKeepsEverySampleInOrder()
{
    Fixture f;
    f.startRawStreaming();
    const QList<QByteArray> &chunks = f.chunks;
    // Buffers of uneven sizes, taken by the main thread at uneven times, with
    // stretches in which many chunks wait.
    qsizetype pushed = 0;
    for (int k = 0; k < 600; ++k) {
        const qsizetype size = 500 + (k * 37) % 900;
        f.system->pushFloats(numberedRun(pushed, size), 1);
        pushed += size;
        const bool stalled = (k / 50) % 3 == 1;
        if (!stalled && k % 3 != 1) {
            QCoreApplication::processEvents();
        }
    }
    settle();
    QCOMPARE(chunks.size(), pushed / 3840);
    QCOMPARE(checkWholeAndInOrder(chunks, 0) + f.service->ringBufferSize(), pushed);
}

// Packets land on the audio thread while the main thread sends: one that
// makes the next chunk whole during a send must not leave a short chunk
// behind it (two sends posted for what one send took).
void TestAudioCapture::chunksStayWholeWhilePacketsLandDuringASend()
{
    Fixture f;
    qsizetype pushed = 0;
    const auto pushOnAudioThread = [&f, &pushed](qsizetype count) {
        std::thread([&f, from = pushed, count] { f.system->pushFloats(numberedRun(from, count), 1); }).join();
        pushed += count;
    };
    int sends = 0;
    QObject::connect(f.service.get(), &AudioCaptureService::speechDetected, [&sends, &pushOnAudioThread] {
        if (++sends <= 3) {
            pushOnAudioThread(3840);
        }
    });
    f.startRawStreaming();
    pushOnAudioThread(3840 + 100);
    QTRY_COMPARE(f.chunks.size(), 4);
    settle();
    QCOMPARE(f.chunks.size(), 4);
    QCOMPARE(checkWholeAndInOrder(f.chunks, 0), 4 * 3840);
    QCOMPARE(f.service->ringBufferSize(), 100);
}

// A stream whose first packets are slow to come (PipeWire starting the
// monitor) still begins with a whole chunk.
void TestAudioCapture::firstChunkWaitsToBeWhole()
{
    Fixture f;
    f.startRawStreaming();
    f.system->pushFloats(numberedRun(0, 1000), 1);
    QTest::qWait(400);
    QCOMPARE(f.chunks.size(), 0);
    f.system->pushFloats(numberedRun(1000, 2840 + 100), 1);
    QTRY_COMPARE(f.chunks.size(), 1);
    QCOMPARE(checkWholeAndInOrder(f.chunks, 0), 3840);
}

void TestAudioCapture::heldMainThreadLosesNoAudio_data()
{
    QTest::addColumn<qsizetype>("total");
    QTest::addColumn<qsizetype>("packet");
    const qsizetype capacity = AudioCaptureService::ringBufferCapacity;
    QTest::newRow("5 s in 5 ms packets") << qsizetype(5 * 48000) << qsizetype(240);
    QTest::newRow("6 s in 21 ms packets") << qsizetype(6 * 48000) << qsizetype(1024);
    QTest::newRow("three ring buffers and a bit") << 3 * capacity + 123 << qsizetype(4096);
    QTest::newRow("one packet of the ring buffer's size") << capacity << capacity;
    QTest::newRow("one packet of 4 s") << qsizetype(4 * 48000) << qsizetype(4 * 48000);
}

// The main thread is held (a long layout, a burst of messages) while both
// streams come in on the audio thread, for longer than the ring buffer
// holds: once it is back, every chunk of both arrives, in order.
void TestAudioCapture::heldMainThreadLosesNoAudio()
{
    QFETCH(qsizetype, total);
    QFETCH(qsizetype, packet);
    Fixture f;
    QList<QByteArray> micChunks;
    QObject::connect(f.service.get(), &AudioCaptureService::micAudioDetected,
                     [&micChunks](const QByteArray &wav) { micChunks << wav; });
    runTaskOrThrow(f.service->startMicrophoneCapture());
    f.startRawStreaming();
    settle();
    std::thread audio([&f, total, packet] {
        for (qsizetype pushed = 0; pushed < total; pushed += packet) {
            const std::vector<float> run = numberedRun(pushed, std::min(packet, total - pushed));
            f.system->pushFloats(run, 1);
            f.mic->pushFloats(run, 48000, 1);
        }
    });
    audio.join();
    QCOMPARE(f.chunks.size(), 0);
    settle();
    QCOMPARE(f.chunks.size(), total / 3840);
    QCOMPARE(micChunks.size(), total / 3840);
    QCOMPARE(checkWholeAndInOrder(f.chunks, 0), total / 3840 * 3840);
    QCOMPARE(checkWholeAndInOrder(micChunks, 0), total / 3840 * 3840);
    QCOMPARE(f.service->ringBufferSize(), total % 3840);
}

// A main thread that does not come back at all (here for longer than the
// 400 ms allowed) costs only that much audio's memory: the newest chunks are
// dropped and the line says so, until it takes them again; then the stream
// goes on whole.
void TestAudioCapture::waitingAudioIsBounded()
{
    Fixture f;
    f.service->setMaxWaitingAudio(std::chrono::milliseconds(400));
    f.startRawStreaming();
    QTest::ignoreMessage(QtWarningMsg, "[Audio] The main thread has not taken the system audio for 400 ms — "
                                       "newer chunks are dropped until it does");
    f.system->pushFloats(numberedRun(0, 8 * 3840), 1);
    settle();
    QCOMPARE(f.chunks.size(), 5);
    QCOMPARE(checkWholeAndInOrder(f.chunks, 0), 5 * 3840);
    QTest::ignoreMessage(QtWarningMsg,
                         "[Audio] 240 ms of system audio dropped while the main thread was held");
    f.system->pushFloats(numberedRun(8 * 3840, 3840), 1);
    settle();
    QCOMPARE(f.chunks.size(), 6);
    QCOMPARE(checkWholeAndInOrder(f.chunks.mid(5), 8 * 3840), 9 * 3840);
}

void TestAudioCapture::monoConversion_data()
{
    QTest::addColumn<QList<float>>("input");
    QTest::addColumn<int>("channels");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<QList<float>>("mono");
    QTest::newRow("stereo pairs averaged") << QList<float>{0.1F, 0.3F, -0.2F, 0.2F, 0.5F, 0.5F, 1.0F, 0.0F}
                                           << 2 << 48000U << QList<float>{0.2F, 0.0F, 0.5F, 0.5F};
    QTest::newRow("two channels, one float") << QList<float>{0.5F} << 2 << 48000U << QList<float>{};
    QTest::newRow("mono passes through")
        << QList<float>{0.25F, -0.5F} << 1 << 48000U << QList<float>{0.25F, -0.5F};
    QTest::newRow("three channels, partial frame dropped")
        << QList<float>{0.3F, 0.3F, 0.6F, 0.9F} << 3 << 48000U << QList<float>{0.4F};
    QTest::newRow("zero channels dropped") << QList<float>{0.5F, 0.5F} << 0 << 48000U << QList<float>{};
    QTest::newRow("rate 0 dropped") << QList<float>{0.5F, 0.5F} << 1 << 0U << QList<float>{};
}

void TestAudioCapture::monoConversion()
{
    QFETCH(QList<float>, input);
    QFETCH(int, channels);
    QFETCH(quint32, rate);
    QFETCH(QList<float>, mono);
    Fixture f;
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::continuous, VadConfig::standard()));
    f.system->pushFloats(std::span<const float>(input.constData(), input.size()), channels, rate);
    const std::vector<float> got = f.service->continuousSamples();
    QCOMPARE(qsizetype(got.size()), mono.size());
    for (qsizetype i = 0; i < mono.size(); ++i) {
        QVERIFY2(qAbs(got[size_t(i)] - mono[i]) < 1e-6F, qPrintable(QString::number(i)));
    }
    QCOMPARE(f.service->ringBufferSize(), mono.size());
}

// Long stereo buffers are converted several frames at a time; each mono
// sample must still be exactly the frame's sum from 0.0 up, halved.
void TestAudioCapture::longStereoBuffersMatchFrameByFrame()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<float, float>> special{{-0.0F, -0.0F},
                                                       {0.0F, -0.0F},
                                                       {inf, 0.5F},
                                                       {-inf, inf},
                                                       {nan, 0.1F},
                                                       {1e38F, 1e38F},
                                                       {std::numeric_limits<float>::denorm_min(), 0.0F},
                                                       {0.1F, 0.2F},
                                                       {-0.7F, 0.3F}};
    constexpr qsizetype frames = 1027; // blocks and a rest of any likely width
    std::vector<float> input(static_cast<size_t>(frames) * 2);
    for (qsizetype i = 0; i < frames; ++i) {
        const auto [left, right] = i < 64 ? special[static_cast<size_t>(i) % special.size()]
                                          : std::pair{std::sin(float(i)) * 0.9F, std::cos(float(i) * 0.7F)};
        input[static_cast<size_t>(i) * 2] = left;
        input[static_cast<size_t>(i) * 2 + 1] = right;
    }
    Fixture f;
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::continuous, VadConfig::standard()));
    f.system->pushFloats(input, 2);
    const std::vector<float> got = f.service->continuousSamples();
    QCOMPARE(qsizetype(got.size()), frames);
    for (qsizetype i = 0; i < frames; ++i) {
        float sum = 0.0F;
        sum += input[static_cast<size_t>(i) * 2];
        sum += input[static_cast<size_t>(i) * 2 + 1];
        const float expected = sum / 2.0F;
        QVERIFY2(std::bit_cast<quint32>(got[static_cast<size_t>(i)]) == std::bit_cast<quint32>(expected),
                 qPrintable(QStringLiteral("frame %1").arg(i)));
    }
}

void TestAudioCapture::vadModeOrder()
{
    Fixture f;
    QStringList events;
    QByteArray utterance;
    AudioCaptureService *service = f.service.get();
    connect(service, &AudioCaptureService::candidateSpeechStarted, [&] { events << "started"; });
    connect(service, &AudioCaptureService::candidateSpeechStopped, [&](qint64 time) {
        QVERIFY(time > 1'600'000'000'000);
        events << "stopped";
    });
    connect(service, &AudioCaptureService::speechDetected, [&](const QByteArray &wav) {
        events << "utterance";
        utterance = wav;
    });
    runTaskOrThrow(service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    f.system->pushFloats(square(3 * 1024, 0.001F), 1);
    f.system->pushFloats(square(8 * 1024, 0.05F), 1);
    f.system->pushFloats(square(45 * 1024, 0.001F), 1);
    settle();
    QCOMPARE(events, (QStringList{"started", "stopped", "utterance"}));
    QCOMPARE(sampleCount(utterance), (3 + 8 + 45) * 1024);
    QCOMPARE(readU32(utterance, 24), 48000U);
}

// A buffer longer than the ring buffer holds still reaches the detector whole.
void TestAudioCapture::detectorHearsAllOfALongBuffer()
{
    Fixture f;
    QList<QByteArray> utterances;
    connect(f.service.get(), &AudioCaptureService::speechDetected,
            [&utterances](const QByteArray &wav) { utterances << wav; });
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    std::vector<float> samples = square(3 * 1024, 0.001F);
    const std::vector<float> loud = square(8 * 1024, 0.05F);
    const std::vector<float> quiet = square(200 * 1024, 0.001F);
    samples.insert(samples.end(), loud.begin(), loud.end());
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    QVERIFY(qsizetype(samples.size()) > AudioCaptureService::ringBufferCapacity);
    f.system->pushFloats(samples, 1);
    settle();
    QCOMPARE(utterances.size(), 1);
    QCOMPARE(sampleCount(utterances.first()), (3 + 8 + 45) * 1024);
    QCOMPARE(f.service->ringBufferSize(), AudioCaptureService::ringBufferCapacity);
}

void TestAudioCapture::rawStreamingSendsNoUtterances()
{
    Fixture f;
    QSignalSpy started(f.service.get(), &AudioCaptureService::candidateSpeechStarted);
    QSignalSpy stopped(f.service.get(), &AudioCaptureService::candidateSpeechStopped);
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::speechDetected);
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    f.system->pushFloats(square(8 * 1024, 0.05F), 1);
    f.system->pushFloats(square(45 * 1024, 0.001F), 1);
    settle();
    QCOMPARE(started.size(), 1);
    QCOMPARE(stopped.size(), 1);
    // Only raw chunks go out: every whole chunk as soon as it waits.
    QCOMPARE(chunks.size(), 53 * 1024 / 3840);
    for (const QList<QVariant> &chunk : chunks) {
        QCOMPARE(chunk.first().toByteArray().size(), 7724);
    }
    f.service->stopSystemCapture();
}

void TestAudioCapture::continuousPublishesNothing()
{
    Fixture f;
    QSignalSpy started(f.service.get(), &AudioCaptureService::candidateSpeechStarted);
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::speechDetected);
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::continuous, VadConfig::standard()));
    f.system->pushFloats(square(8 * 1024, 0.05F), 1);
    f.system->pushFloats(square(45 * 1024, 0.001F), 1);
    QTRY_COMPARE(f.service->continuousSamples().size(), size_t(53 * 1024));
    // Kept, and a time for events that must not come.
    QTest::qWait(50);
    QCOMPARE(started.size(), 0);
    QCOMPARE(chunks.size(), 0);
}

void TestAudioCapture::stopDropsPendingEvents()
{
    Fixture f;
    QSignalSpy started(f.service.get(), &AudioCaptureService::candidateSpeechStarted);
    QSignalSpy utterances(f.service.get(), &AudioCaptureService::speechDetected);
    QSignalSpy captureStopped(f.service.get(), &AudioCaptureService::captureStopped);
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    f.system->pushFloats(square(8 * 1024, 0.05F), 1);
    f.system->pushFloats(square(45 * 1024, 0.001F), 1);
    // Detected, but not yet delivered when the capture stops.
    f.service->stopSystemCapture();
    QCOMPARE(f.service->ringBufferSize(), 0);
    f.system->pushFloats(square(8 * 1024, 0.05F), 1);
    settle();
    QCOMPARE(started.size(), 0);
    QCOMPARE(utterances.size(), 0);
    QCOMPARE(captureStopped.size(), 1);
    QVERIFY(!f.service->isCapturing());
}

void TestAudioCapture::stopEndsSourceBeforeClearing()
{
    Fixture f;
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::continuous, VadConfig::standard()));
    f.system->pushFloats(square(1000, 0.1F), 1);
    qsizetype atStop = -1;
    f.system->onStop = [&] { atStop = f.service->ringBufferSize(); };
    f.service->stopSystemCapture();
    QCOMPARE(atStop, 1000);
    QCOMPARE(f.service->ringBufferSize(), 0);
    QVERIFY(f.service->continuousSamples().empty());
}

void TestAudioCapture::startRightAfterStop()
{
    Fixture f;
    QList<bool> published;
    connect(f.service.get(), &AudioCaptureService::isCapturingChanged,
            [&published](bool value) { published << value; });
    QSignalSpy captureStarted(f.service.get(), &AudioCaptureService::captureStarted);
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    settle();
    QVERIFY(f.service->isCapturing());
    // No event processing between the calls: the published flag is still
    // true when the second start runs.
    f.service->stopSystemCapture();
    QVERIFY(f.service->isCapturing());
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    QCOMPARE(f.system->startCount(), 2);
    QVERIFY(f.system->isRunning());
    QCOMPARE(f.service->captureMode(), AudioCaptureMode::rawStreaming);
    settle();
    QCOMPARE(published, (QList<bool>{true, false, true}));
    QVERIFY(f.service->isCapturing());
    QCOMPARE(captureStarted.size(), 2);
    QCOMPARE(captureStarted.last().first().value<quint32>(), 48000U);
}

void TestAudioCapture::secondStartIsSkipped()
{
    Fixture f;
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    QTest::ignoreMessage(QtInfoMsg, "[Audio] SCK already capturing — skipping");
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::continuous, VadConfig::standard()));
    QCOMPARE(f.system->startCount(), 1);
    QCOMPARE(f.service->captureMode(), AudioCaptureMode::vad);
}

void TestAudioCapture::refusesZeroHopSize()
{
    Fixture f;
    VadConfig config = VadConfig::standard();
    config.hopSize = 0;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             runTaskOrThrow(f.service->startCapture(AudioCaptureMode::vad, config)));
    QCOMPARE(f.system->startCount(), 0);
    settle();
    QVERIFY(!f.service->isCapturing());
    // A good configuration starts afterwards.
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    QVERIFY(f.system->isRunning());
}

void TestAudioCapture::startFailurePassesThrough()
{
    Fixture f;
    f.system->failure =
        AudioPlatformError(QStringLiteral("PulseAudio"), 6, QStringLiteral("Connection refused"));
    try {
        runTaskOrThrow(f.service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
        QFAIL("the start did not fail");
    } catch (const AudioPlatformError &error) {
        QCOMPARE(error.code(), 6);
        QCOMPARE(error.localizedDescription(), QStringLiteral("Connection refused"));
    }
    settle();
    QVERIFY(!f.service->isCapturing());
    f.system->failure.reset();
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::vad, VadConfig::standard()));
    QCOMPARE(f.system->startCount(), 2);
}

void TestAudioCapture::sourceEndingReconnects_data()
{
    QTest::addColumn<bool>("systemEnds");
    QTest::addColumn<bool>("microphoneEnds");
    QTest::addColumn<int>("refusedAttempts");
    QTest::newRow("server restarts: both end, back at once") << true << true << 0;
    QTest::newRow("server restarts: both end, back after three refusals") << true << true << 3;
    QTest::newRow("system audio alone ends") << true << false << 1;
    QTest::newRow("microphone alone loses its connection") << false << true << 0;
}

void TestAudioCapture::sourceEndingReconnects()
{
    QFETCH(bool, systemEnds);
    QFETCH(bool, microphoneEnds);
    QFETCH(int, refusedAttempts);
    Fixture f;
    f.service->setReconnectPolicy({.firstDelay = std::chrono::milliseconds(1),
                                   .maxDelay = std::chrono::milliseconds(4),
                                   .attempts = 10});
    QSignalSpy captureStopped(f.service.get(), &AudioCaptureService::captureStopped);
    QSignalSpy lost(f.service.get(), &AudioCaptureService::soundServerLost);
    QSignalSpy restored(f.service.get(), &AudioCaptureService::soundServerRestored);
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::speechDetected);
    QSignalSpy micChunks(f.service.get(), &AudioCaptureService::micAudioDetected);
    runTaskOrThrow(f.service->startMicrophoneCapture());
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    settle();
    const AudioPlatformError refused(QStringLiteral("PulseAudio"), 6, QStringLiteral("Connection refused"));
    if (refusedAttempts > 0) {
        f.system->failure = refused;
        f.mic->failure = refused;
    }
    if (systemEnds) {
        f.system->endByItself();
    }
    if (microphoneEnds) {
        f.mic->endByItself();
    }
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(f.service->isInterrupted());
    QCOMPARE(f.system->isRunning(), !systemEnds);
    QCOMPARE(f.mic->isRunning(), !microphoneEnds);
    if (refusedAttempts > 0) {
        const int before = (systemEnds ? f.system->startCount() : f.mic->startCount());
        QTRY_VERIFY((systemEnds ? f.system->startCount() : f.mic->startCount()) >= before + refusedAttempts);
        QVERIFY(f.service->isInterrupted());
        QCOMPARE(restored.size(), 0);
        f.system->failure.reset();
        f.mic->failure.reset();
    }
    QTRY_COMPARE(restored.size(), 1);
    QVERIFY(!f.service->isInterrupted());
    QVERIFY(f.system->isRunning() && f.mic->isRunning());
    QCOMPARE(lost.size(), 1);
    QCOMPARE(captureStopped.size(), 0);
    QVERIFY(f.service->isCapturing() && f.service->isMicCapturing());

    // Both streams go on where they were.
    f.system->pushFloats(square(3840, 0.1F), 1);
    f.mic->pushInt16(std::vector<qint16>(3840, 100), 48000, 1);
    settle();
    QCOMPARE(chunks.size(), 1);
    QCOMPARE(micChunks.size(), 1);
}

void TestAudioCapture::serverThatStaysAwayStopsBoth()
{
    Fixture f;
    f.service->setReconnectPolicy({.firstDelay = std::chrono::milliseconds(1),
                                   .maxDelay = std::chrono::milliseconds(2),
                                   .attempts = 4});
    QSignalSpy captureStopped(f.service.get(), &AudioCaptureService::captureStopped);
    QSignalSpy restored(f.service.get(), &AudioCaptureService::soundServerRestored);
    runTaskOrThrow(f.service->startMicrophoneCapture());
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    settle();
    const AudioPlatformError refused(QStringLiteral("PulseAudio"), 6, QStringLiteral("Connection refused"));
    f.system->failure = refused;
    f.mic->failure = refused;
    f.system->endByItself();
    f.mic->endByItself();
    QTRY_COMPARE(captureStopped.size(), 1);
    settle();
    // Four attempts after the first start, then both stop.
    QCOMPARE(f.system->startCount(), 5);
    QCOMPARE(f.mic->startCount(), 5);
    QVERIFY(!f.service->isInterrupted());
    QVERIFY(!f.service->isCapturing());
    QVERIFY(!f.service->isMicCapturing());
    QVERIFY(!f.system->isRunning());
    QVERIFY(!f.mic->isRunning());
    QCOMPARE(restored.size(), 0);
}

void TestAudioCapture::systemChunksKeepTheirRate()
{
    Fixture f;
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::speechDetected);
    QSignalSpy micChunks(f.service.get(), &AudioCaptureService::micAudioDetected);
    // The interview order: microphone first, then the system audio; the
    // microphone's first buffer arrives after the system start.
    runTaskOrThrow(f.service->startMicrophoneCapture());
    runTaskOrThrow(f.service->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    const std::vector<qint16> micSamples(3528, 1000);
    f.mic->pushInt16(micSamples, 44100, 1);
    settle();
    QCOMPARE(f.service->sampleRate(), 44100U);
    QCOMPARE(micChunks.size(), 1);
    QCOMPARE(readU32(micChunks.first().first().toByteArray(), 24), 44100U);

    f.system->pushFloats(square(3840, 0.1F), 1);
    settle();
    QCOMPARE(chunks.size(), 1);
    QCOMPARE(readU32(chunks.first().first().toByteArray(), 24), 48000U);
    QCOMPARE(f.system->requestedRate(), 48000U);
}

// ---- microphone ------------------------------------------------------------

void TestAudioCapture::microphoneFormats_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hasFormat");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<QList<qint16>>("expected"); // first samples of the chunk, or none

    auto bytesOf = [](auto values) {
        return QByteArray(reinterpret_cast<const char *>(values.data()),
                          qsizetype(values.size() * sizeof(values[0])));
    };
    // 16 kHz so that a chunk is 1280 samples; each row delivers exactly one.
    std::vector<qint16> int16(1280, 0);
    int16[0] = -32768;
    int16[1] = 32767;
    int16[2] = 16384;
    QTest::newRow("int16 mono") << bytesOf(int16) << true << 1 << 16 << false
                                << QList<qint16>{-32767, 32767, 16384};
    std::vector<qint16> int16Stereo(2560, 0);
    int16Stereo[0] = 10000;
    int16Stereo[1] = 20000;
    QTest::newRow("int16 stereo averaged")
        << bytesOf(int16Stereo) << true << 2 << 16 << false
        << QList<qint16>{qint16((10000 * 3.0518509e-05F + 20000 * 3.0518509e-05F) / 2 * 32767.0F)};
    std::vector<qint32> int32(1280, 0);
    int32[0] = 1 << 30;
    int32[1] = std::numeric_limits<qint32>::min();
    QTest::newRow("int32 mono") << bytesOf(int32) << true << 1 << 32 << false << QList<qint16>{16383, -32767};
    std::vector<float> floats(2560, 0.0F);
    floats[0] = 0.25F;
    floats[1] = 0.75F;
    QTest::newRow("float stereo averaged")
        << bytesOf(floats) << true << 2 << 32 << true << QList<qint16>{qint16(0.5F * 32767.0F)};
    std::vector<char> int24(1280 * 3, 1);
    QTest::newRow("24-bit dropped") << bytesOf(int24) << true << 1 << 24 << false << QList<qint16>{};
    QTest::newRow("zero channels dropped") << bytesOf(int16) << true << 0 << 16 << false << QList<qint16>{};
    // Without a description: 48 kHz mono 16-bit, so 3840 samples per chunk.
    std::vector<qint16> plain(3840, 0);
    plain[0] = 32767;
    QTest::newRow("no description") << bytesOf(plain) << false << 0 << 0 << false << QList<qint16>{32767};
}

void TestAudioCapture::microphoneFormats()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hasFormat);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(bool, isFloat);
    QFETCH(QList<qint16>, expected);
    Fixture f;
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::micAudioDetected);
    runTaskOrThrow(f.service->startMicrophoneCapture());
    std::optional<AudioFormat> format;
    if (hasFormat) {
        format =
            AudioFormat{.sampleRate = 16000, .channels = channels, .bitsPerSample = bits, .isFloat = isFloat};
    }
    f.mic->push(bytes, format);
    settle();
    if (expected.isEmpty()) {
        QCOMPARE(chunks.size(), 0);
        return;
    }
    QCOMPARE(chunks.size(), 1);
    const QByteArray wav = chunks.first().first().toByteArray();
    QCOMPARE(readU32(wav, 24), hasFormat ? 16000U : 48000U);
    QCOMPARE(sampleCount(wav), hasFormat ? 1280 : 3840);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(sampleAt(wav, i), expected[i]);
    }
}

void TestAudioCapture::microphoneChunkSizes_data()
{
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<int>("chunk");
    QTest::newRow("48 kHz") << 48000U << 3840;
    QTest::newRow("44.1 kHz") << 44100U << 3528;
    QTest::newRow("16 kHz") << 16000U << 1280;
}

void TestAudioCapture::microphoneChunkSizes()
{
    QFETCH(quint32, rate);
    QFETCH(int, chunk);
    Fixture f;
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::micAudioDetected);
    QSignalSpy rates(f.service.get(), &AudioCaptureService::sampleRateChanged);
    runTaskOrThrow(f.service->startMicrophoneCapture());
    QVERIFY(f.mic->startedDevice().has_value());
    // Four buffers of 1000 samples, then enough for two more chunks.
    const std::vector<qint16> thousand(1000, 100);
    for (int i = 0; i < 4; ++i) {
        f.mic->pushInt16(thousand, rate, 1);
    }
    settle();
    QCOMPARE(chunks.size(), 4000 / chunk);
    f.mic->pushInt16(std::vector<qint16>(size_t(2 * chunk), 100), rate, 1);
    settle();
    QCOMPARE(chunks.size(), (4000 + 2 * chunk) / chunk);
    for (const QList<QVariant> &args : chunks) {
        const QByteArray wav = args.first().toByteArray();
        QCOMPARE(sampleCount(wav), chunk);
        QCOMPARE(readU32(wav, 24), rate);
    }
    QCOMPARE(rates.size(), rate == 48000U ? 0 : 1);
    QCOMPARE(f.service->sampleRate(), rate);
}

void TestAudioCapture::microphoneRateChangeDropsOldSamples()
{
    Fixture f;
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::micAudioDetected);
    runTaskOrThrow(f.service->startMicrophoneCapture());
    f.mic->pushInt16(std::vector<qint16>(2000, 5000), 48000, 1);
    f.mic->pushInt16(std::vector<qint16>(1280, -5000), 16000, 1);
    settle();
    QCOMPARE(chunks.size(), 1);
    const QByteArray wav = chunks.first().first().toByteArray();
    QCOMPARE(readU32(wav, 24), 16000U);
    QCOMPARE(sampleCount(wav), 1280);
    QVERIFY(sampleAt(wav, 0) < 0); // nothing of the 48 kHz samples
}

void TestAudioCapture::microphoneWithoutDevice()
{
    Fixture f;
    f.mic->device.reset();
    try {
        runTaskOrThrow(f.service->startMicrophoneCapture());
        QFAIL("the start did not fail");
    } catch (const CaptureError &error) {
        QCOMPARE(error.code(), CaptureError::Code::noMicrophone);
    }
    QVERIFY(!f.mic->isRunning());
}

void TestAudioCapture::chosenMicrophone_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("log");
    QTest::newRow("none chosen: the default") << QString() << QStringLiteral("fake_mic") << QString();
    QTest::newRow("chosen and there")
        << QStringLiteral("usb_headset") << QStringLiteral("usb_headset") << QString();
    QTest::newRow("chosen, then unplugged: the default")
        << QStringLiteral("bluetooth") << QStringLiteral("fake_mic")
        << QStringLiteral("[Audio] Chosen mic 'bluetooth' is not connected — using the default input");
}

void TestAudioCapture::chosenMicrophone()
{
    QFETCH(QString, chosen);
    QFETCH(QString, opened);
    QFETCH(QString, log);
    Fixture f;
    f.mic->inputs = {AudioDevice{QStringLiteral("usb_headset"), QStringLiteral("USB Headset"), false}};
    f.service->setChosenInput([chosen]() -> std::optional<QString> {
        return chosen.isNull() ? std::nullopt : std::optional<QString>(chosen);
    });
    if (!log.isEmpty()) {
        QTest::ignoreMessage(QtInfoMsg, qPrintable(log));
    }
    const QString name = opened == QLatin1String("fake_mic") ? QStringLiteral("Fake Microphone")
                                                             : QStringLiteral("USB Headset");
    QTest::ignoreMessage(
        QtInfoMsg,
        qPrintable(QStringLiteral("[Audio] Using mic device: '%1' (uniqueID=%2)").arg(name, opened)));
    runTaskOrThrow(f.service->startMicrophoneCapture());
    QCOMPARE(f.mic->startedDevice()->id, opened);
}

void TestAudioCapture::unpluggedMicrophoneFallsBackAndReturns_data()
{
    QTest::addColumn<bool>("streamEnds");
    QTest::newRow("the server ends the stream") << true;
    QTest::newRow("the server only tells of the source") << false;
}

// The chosen microphone (a USB headset) is unplugged during an interview:
// the capture goes on from the default input, and from the headset again
// once it is back, every chunk whole; nothing counts as lost.
void TestAudioCapture::unpluggedMicrophoneFallsBackAndReturns()
{
    QFETCH(bool, streamEnds);
    Fixture f;
    const AudioDevice headset{QStringLiteral("usb_headset"), QStringLiteral("USB Headset"), false};
    f.mic->inputs = {headset};
    f.service->setChosenInput([] { return std::optional<QString>(QStringLiteral("usb_headset")); });
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::micAudioDetected);
    QSignalSpy missing(f.service.get(), &AudioCaptureService::microphoneMissing);
    QSignalSpy lost(f.service.get(), &AudioCaptureService::soundServerLost);
    runTaskOrThrow(f.service->startMicrophoneCapture());
    QCOMPARE(f.mic->startedDevice()->id, headset.id);
    // A chunk, and part of the next, which goes with the headset.
    f.mic->pushInt16(std::vector<qint16>(5000, 100), 48000, 1);

    QTest::ignoreMessage(QtInfoMsg,
                         "[Audio] Chosen mic 'usb_headset' is not connected — using the default input");
    QTest::ignoreMessage(QtInfoMsg, "[Audio] Using mic device: 'Fake Microphone' (uniqueID=fake_mic)");
    f.mic->unplug(headset.id, streamEnds);
    QTRY_COMPARE(f.mic->startedDevice()->id, QStringLiteral("fake_mic"));
    QVERIFY(f.mic->isRunning());
    f.mic->pushInt16(std::vector<qint16>(3840, 200), 48000, 1);
    settle();
    QCOMPARE(f.mic->startCount(), 2);

    QTest::ignoreMessage(QtInfoMsg, "[Audio] Chosen mic 'usb_headset' is back");
    QTest::ignoreMessage(QtInfoMsg, "[Audio] Using mic device: 'USB Headset' (uniqueID=usb_headset)");
    f.mic->plugIn(headset);
    QTRY_COMPARE(f.mic->startedDevice()->id, headset.id);
    f.mic->pushInt16(std::vector<qint16>(3840, 300), 48000, 1);
    settle();
    QCOMPARE(f.mic->startCount(), 3);

    QCOMPARE(chunks.size(), 3);
    const QList<qint16> levels{100, 200, 300};
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QByteArray wav = chunks.at(i).first().toByteArray();
        QCOMPARE(sampleCount(wav), 3840);
        QCOMPARE(sampleAt(wav, 0), qint16(levels.at(i) * 3.0518509e-05F * 32767.0F));
    }
    QCOMPARE(missing.size(), 0);
    QCOMPARE(lost.size(), 0);
    QVERIFY(!f.service->isInterrupted());
    QVERIFY(f.service->isMicCapturing());
}

// The only microphone unplugged: nothing is recorded (the servers make the
// speakers' monitor the default source, which the platform never offers as
// an input) and the capture waits for one, interrupted, until it is back.
void TestAudioCapture::onlyMicrophoneUnpluggedWaitsForOne()
{
    Fixture f;
    const AudioDevice headset{QStringLiteral("usb_headset"), QStringLiteral("USB Headset"), false};
    f.mic->device = headset;
    f.service->setChosenInput([] { return std::optional<QString>(QStringLiteral("usb_headset")); });
    QSignalSpy chunks(f.service.get(), &AudioCaptureService::micAudioDetected);
    QSignalSpy missing(f.service.get(), &AudioCaptureService::microphoneMissing);
    QSignalSpy restored(f.service.get(), &AudioCaptureService::microphoneRestored);
    QSignalSpy lost(f.service.get(), &AudioCaptureService::soundServerLost);
    runTaskOrThrow(f.service->startMicrophoneCapture());
    settle();

    QTest::ignoreMessage(QtInfoMsg, "[Audio] No microphone to record — waiting for one");
    f.mic->unplug(headset.id);
    QTRY_COMPARE(missing.size(), 1);
    QVERIFY(f.mic->isWatching());
    QVERIFY(!f.mic->isRunning());
    QVERIFY(f.service->isMicrophoneMissing());
    QVERIFY(f.service->isInterrupted());
    QVERIFY(f.service->isMicCapturing());
    // Retry finds none either.
    f.service->reconnectNow();
    settle();
    QVERIFY(f.mic->isWatching());
    QCOMPARE(f.mic->startCount(), 1);

    f.mic->plugIn(headset, true);
    QTRY_COMPARE(restored.size(), 1);
    QVERIFY(f.mic->isRunning());
    QCOMPARE(f.mic->startedDevice()->id, headset.id);
    QVERIFY(!f.service->isInterrupted());
    f.mic->pushInt16(std::vector<qint16>(3840, 100), 48000, 1);
    settle();
    QCOMPARE(chunks.size(), 1);
    QCOMPARE(missing.size(), 1);
    QCOMPARE(lost.size(), 0);
}

// The sound server goes away while the capture waits for a microphone:
// reconnecting, and once the server is back, waiting again, until one comes.
void TestAudioCapture::serverGoneWhileWaitingForAMicrophone()
{
    Fixture f;
    f.service->setReconnectPolicy({.firstDelay = std::chrono::milliseconds(1),
                                   .maxDelay = std::chrono::milliseconds(4),
                                   .attempts = 10});
    QSignalSpy lost(f.service.get(), &AudioCaptureService::soundServerLost);
    QSignalSpy serverBack(f.service.get(), &AudioCaptureService::soundServerRestored);
    QSignalSpy restored(f.service.get(), &AudioCaptureService::microphoneRestored);
    runTaskOrThrow(f.service->startMicrophoneCapture());
    const AudioDevice only = *f.mic->device;
    f.mic->unplug(only.id);
    QTRY_VERIFY(f.mic->isWatching());

    f.mic->endByItself(MicrophoneSource::Ending::serverGone);
    QTRY_COMPARE(lost.size(), 1);
    QTRY_COMPARE(serverBack.size(), 1);
    QVERIFY(f.mic->isWatching());
    QVERIFY(f.service->isMicrophoneMissing());
    QVERIFY(f.service->isInterrupted());

    f.mic->plugIn(only, true);
    QTRY_COMPARE(restored.size(), 1);
    QVERIFY(f.mic->isRunning());
    QVERIFY(!f.service->isInterrupted());
}

void TestAudioCapture::microphoneStopWhenIdle()
{
    Fixture f;
    QSignalSpy published(f.service.get(), &AudioCaptureService::isMicCapturingChanged);
    f.service->stopMicrophoneCapture();
    settle();
    QCOMPARE(published.size(), 1);
    QCOMPARE(published.first().first().toBool(), false);

    // Start, stop, start with no event processing in between.
    runTaskOrThrow(f.service->startMicrophoneCapture());
    f.service->stopMicrophoneCapture();
    runTaskOrThrow(f.service->startMicrophoneCapture());
    QVERIFY(f.mic->isRunning());
    settle();
    QVERIFY(f.service->isMicCapturing());
}

// ---- devices and permission ------------------------------------------------

void TestAudioCapture::deviceLists()
{
    Fixture f;
    QVERIFY(f.service->getInputDevices().isEmpty());
    QVERIFY(f.service->getOutputDevices().isEmpty());
    f.devices->entries = {
        {QStringLiteral("73"), QStringLiteral("Headset"), 1, 2},
        {QStringLiteral("speakers"), QStringLiteral("Speakers"), 0, 2},
        {QStringLiteral("mic"), QStringLiteral("Microphone"), 2, 0},
        {QStringLiteral("silent"), QStringLiteral("Nothing"), 0, 0},
    };
    QCOMPARE(f.service->getInputDevices(),
             (QList<AudioDevice>{{QStringLiteral("73"), QStringLiteral("Headset"), false},
                                 {QStringLiteral("mic"), QStringLiteral("Microphone"), false}}));
    QCOMPARE(f.service->getOutputDevices(),
             (QList<AudioDevice>{{QStringLiteral("73"), QStringLiteral("Headset"), false},
                                 {QStringLiteral("speakers"), QStringLiteral("Speakers"), false}}));
}

void TestAudioCapture::permission()
{
    Fixture f;
    QVERIFY(runTaskOrThrow(f.service->checkPermission()));
    f.system->failure =
        AudioPlatformError(QStringLiteral("PulseAudio"), 6, QStringLiteral("Connection refused"));
    QTest::ignoreMessage(QtInfoMsg, "[Audio] Permission check failed: Connection refused");
    QTest::ignoreMessage(QtInfoMsg, "[Audio] Error domain: PulseAudio, code: 6");
    QVERIFY(!runTaskOrThrow(f.service->checkPermission()));
}

QTEST_GUILESS_MAIN(TestAudioCapture)
#include "tst_audiocapture.moc"
