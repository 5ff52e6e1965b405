#include "Platform/Linux/PulseSystemAudioSource.h"

#include "Utilities/AppIdentity.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

Q_LOGGING_CATEGORY(lcPulse, "kestro.audio.pulse")

namespace {

constexpr char monitorSource[] = "@DEFAULT_MONITOR@";
constexpr int channelCount = 1;

pa_simple *openMonitor(quint32 sampleRate)
{
    const pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32LE, .rate = sampleRate, .channels = channelCount};
    // Small fragments keep the latency of a read near its length.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = PulseSystemAudioSource::framesPerRead * channelCount * sizeof(float);
    int error = 0;
    const QByteArray app = AppIdentity::id().toUtf8();
    pa_simple *stream = pa_simple_new(nullptr, app.constData(), PA_STREAM_RECORD, monitorSource,
                                      "system audio", &spec, nullptr, &attr, &error);
    if (stream == nullptr) {
        throw AudioPlatformError(QStringLiteral("PulseAudio"), error, QString::fromUtf8(pa_strerror(error)));
    }
    return stream;
}

} // namespace

PulseSystemAudioSource::~PulseSystemAudioSource()
{
    stop();
}

void PulseSystemAudioSource::start(quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped)
{
    stop();
    pa_simple *stream = openMonitor(sampleRate);
    m_stop = false;
    m_reader = std::thread(&PulseSystemAudioSource::readLoop, this, stream, sampleRate, std::move(onBuffer),
                           std::move(onStopped));
}

void PulseSystemAudioSource::stop()
{
    m_stop = true;
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void PulseSystemAudioSource::probe()
{
    pa_simple_free(openMonitor(48000));
}

void PulseSystemAudioSource::readLoop(pa_simple *stream, quint32 sampleRate, BufferHandler onBuffer,
                                      StoppedHandler onStopped)
{
    std::vector<float> block(static_cast<size_t>(framesPerRead) * channelCount);
    const auto bytes = static_cast<qsizetype>(block.size() * sizeof(float));
    const AudioFormat format{
        .sampleRate = sampleRate, .channels = channelCount, .bitsPerSample = 32, .isFloat = true};
    bool failed = false;
    while (!m_stop.load()) {
        int error = 0;
        if (pa_simple_read(stream, block.data(), static_cast<size_t>(bytes), &error) < 0) {
            qCWarning(lcPulse).noquote() << QStringLiteral("[Audio] System audio read failed: %1")
                                                .arg(QString::fromUtf8(pa_strerror(error)));
            failed = true;
            break;
        }
        if (m_stop.load()) {
            break;
        }
        onBuffer(AudioBuffer{
            .format = format, .data = reinterpret_cast<const char *>(block.data()), .byteLength = bytes});
    }
    pa_simple_free(stream);
    if (failed && onStopped) {
        onStopped();
    }
}
