// Pushes ten minutes of 48 kHz stereo float audio, in buffers of 1024 frames,
// through the system-audio path of AudioCaptureService as fast as it can: mono
// conversion, ring buffer, cutting 80 ms chunks, WAV encoding, the
// voice-activity detector, and the chunks' way to the main thread behind the
// stream byte. Prints the CPU time it took per second
// of audio as its last line.

#include "Services/AudioCaptureService.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <QCoro/QCoroTask>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <vector>

namespace {

constexpr quint32 rate = 48000;
constexpr int framesPerBuffer = 1024;
constexpr int audioSeconds = 600;

// Hands the benchmark the service's buffer handler; delivers on the caller's
// thread.
class PushSource : public SystemAudioSource
{
public:
    void start(quint32, BufferHandler onBuffer, StoppedHandler) override { handler = std::move(onBuffer); }
    void stop() override { handler = {}; }
    void probe() override {}

    BufferHandler handler;
};

class NoMicrophone : public MicrophoneSource
{
public:
    std::optional<AudioDevice> defaultDevice() override { return std::nullopt; }
    std::optional<AudioDevice> inputWithId(const QString &) override { return std::nullopt; }
    void start(const AudioDevice &, BufferHandler, StoppedHandler, DevicesChangedHandler) override {}
    void watch(StoppedHandler, DevicesChangedHandler) override {}
    void stop() override {}
};

class NoDevices : public AudioDeviceList
{
public:
    QList<AudioDeviceEntry> devices() const override { return {}; }
};

double cpuMillis()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// A repeating scene: 2 s of a voiced tone with a slow tremolo, then 1.5 s of
// faint noise, so that the detector opens and closes utterances. A whole
// number of buffers, stereo, left and right slightly different.
std::vector<float> makeScene()
{
    const int buffers = (rate * 7 / 2) / framesPerBuffer;
    const int frames = buffers * framesPerBuffer;
    std::vector<float> scene(size_t(frames) * 2);
    quint32 noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        float value = 0;
        if (t < 2.0) {
            value = float(0.2 * std::sin(2 * std::numbers::pi * 180 * t) *
                          (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t)));
        } else {
            noise = noise * 1664525U + 1013904223U;
            value = (float(noise >> 8) / float(1 << 24) - 0.5F) * 0.002F;
        }
        scene[size_t(i) * 2] = value;
        scene[size_t(i) * 2 + 1] = value * 0.9F;
    }
    return scene;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kestro.audio.info=false"));

    auto source = std::make_unique<PushSource>();
    PushSource *push = source.get();
    AudioCaptureService service(std::move(source), std::make_unique<NoMicrophone>(),
                                std::make_unique<NoDevices>());

    qint64 frames = 0;
    qint64 bytes = 0;
    qint64 starts = 0;
    qint64 stops = 0;
    QObject::connect(&service, &AudioCaptureService::speechDetected, [&](const QByteArray &wav) {
        // What the interview engine sends: the stream byte, then the file.
        QByteArray frame;
        frame.reserve(wav.size() + 1);
        frame.append(char(0x01));
        frame.append(wav);
        bytes += frame.size();
        ++frames;
    });
    QObject::connect(&service, &AudioCaptureService::candidateSpeechStarted, [&] { ++starts; });
    QObject::connect(&service, &AudioCaptureService::candidateSpeechStopped, [&](qint64) { ++stops; });

    const std::vector<float> scene = makeScene();
    const qint64 sceneBuffers = qint64(scene.size()) / 2 / framesPerBuffer;
    const qint64 totalBuffers = qint64(audioSeconds) * rate / framesPerBuffer;
    const qint64 chunkFrames = rate * 80 / 1000;

    const double begin = cpuMillis();
    QCoro::waitFor(service.startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard()));
    qint64 sinceTick = 0;
    for (qint64 i = 0; i < totalBuffers; ++i) {
        const float *data = scene.data() + (i % sceneBuffers) * framesPerBuffer * 2;
        push->handler(AudioBuffer{
            .format = AudioFormat{.sampleRate = rate, .channels = 2, .bitsPerSample = 32, .isFloat = true},
            .data = reinterpret_cast<const char *>(data),
            .byteLength = qsizetype(framesPerBuffer * 2 * sizeof(float)),
        });
        sinceTick += framesPerBuffer;
        if (sinceTick >= chunkFrames) {
            sinceTick -= chunkFrames;
            QCoreApplication::processEvents(); // delivers the chunks and speech events
        }
    }
    QCoreApplication::processEvents();
    service.stopSystemCapture();
    const double cpu = cpuMillis() - begin;

    std::printf("audio_s=%d frames_sent=%lld bytes_sent=%lld speech_starts=%lld speech_stops=%lld\n",
                audioSeconds, static_cast<long long>(frames), static_cast<long long>(bytes),
                static_cast<long long>(starts), static_cast<long long>(stops));
    std::printf("cpu_ms=%.1f\n", cpu);
    std::printf("cpu_ms_per_audio_s=%.4f\n", cpu / audioSeconds);
    return 0;
}
