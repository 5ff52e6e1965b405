#include "Services/AudioCaptureService.h"

#include "Models/Timestamp.h"
#include "Utilities/WAVEncoder.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Q_LOGGING_CATEGORY(lcAudio, "kestro.audio")

namespace {

void logLine(const QString &line)
{
    qCInfo(lcAudio).noquote() << line;
}

// Both streams go out in chunks of 80 ms of their own rate.
qsizetype chunkSamples(quint32 rate)
{
    return std::max<qsizetype>(static_cast<qsizetype>(static_cast<qint64>(rate) *
                                                      AudioCaptureService::rawStreamingIntervalMs / 1000),
                               1);
}

// How many mono samples a block of interleaved values gives: its whole
// frames, or every value for one channel.
size_t monoCount(qsizetype byteLength, size_t sampleSize, int channels)
{
    const size_t count = static_cast<size_t>(byteLength) / sampleSize;
    return channels < 2 ? count : count / static_cast<size_t>(channels);
}

// Whole interleaved frames averaged to mono, monoCount() of them; one
// channel passes through. Reads value by value with memcpy: the block need
// not be aligned. Starts at frame `from`.
template <typename Sample, typename Convert>
void toMono(const char *data, size_t frames, int channels, Convert convert, float *mono, size_t from = 0)
{
    auto read = [data, convert](size_t index) {
        Sample value;
        std::memcpy(&value, data + index * sizeof(Sample), sizeof(Sample));
        return convert(value);
    };
    if (channels < 2) {
        for (size_t i = from; i < frames; ++i) {
            mono[i] = read(i);
        }
        return;
    }
    const auto c = static_cast<size_t>(channels);
    for (size_t frame = from; frame < frames; ++frame) {
        float sum = 0.0F;
        for (size_t ch = 0; ch < c; ++ch) {
            sum += read(frame * c + ch);
        }
        mono[frame] = sum / static_cast<float>(c);
    }
}

template <typename Sample, typename Convert>
void toMono(const char *data, qsizetype byteLength, int channels, Convert convert, std::vector<float> &mono)
{
    mono.resize(monoCount(byteLength, sizeof(Sample), channels));
    toMono<Sample>(data, mono.size(), channels, convert, mono.data());
}

void floatsToMono(const char *data, size_t frames, int channels, float *mono)
{
    const auto identity = [](float v) { return v; };
    if (channels < 2) {
        if (frames > 0) {
            std::memcpy(mono, data, frames * sizeof(float));
        }
        return;
    }
#if defined(__SSE2__)
    // Stereo, the sound server's usual layout, four frames at a time: the
    // same sum from 0.0 up as below, and the halving as a product, which
    // rounds the same.
    if (channels == 2) {
        const __m128 zero = _mm_setzero_ps();
        const __m128 half = _mm_set1_ps(0.5F);
        const auto *in = reinterpret_cast<const float *>(data);
        size_t frame = 0;
        for (; frame + 4 <= frames; frame += 4) {
            const __m128 a = _mm_loadu_ps(in + 2 * frame);     // l0 r0 l1 r1
            const __m128 b = _mm_loadu_ps(in + 2 * frame + 4); // l2 r2 l3 r3
            const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(mono + frame, _mm_mul_ps(_mm_add_ps(_mm_add_ps(zero, left), right), half));
        }
        toMono<float>(data, frames, channels, identity, mono, frame);
        return;
    }
#endif
    toMono<float>(data, frames, channels, identity, mono);
}

void floatsToMono(const char *data, qsizetype byteLength, int channels, std::vector<float> &mono)
{
    mono.resize(monoCount(byteLength, sizeof(float), channels));
    floatsToMono(data, mono.size(), channels, mono.data());
}

float meanSquare(std::span<const float> samples)
{
    float sum = 0.0F;
    for (const float s : samples) {
        sum += s * s;
    }
    return sum / static_cast<float>(std::max<size_t>(samples.size(), 1));
}

} // namespace

AudioCaptureService::AudioCaptureService(std::unique_ptr<SystemAudioSource> systemAudio,
                                         std::unique_ptr<MicrophoneSource> microphone,
                                         std::unique_ptr<AudioDeviceList> devices, QObject *parent)
    : QObject(parent)
    , m_systemAudio(std::move(systemAudio))
    , m_microphone(std::move(microphone))
    , m_devices(std::move(devices))
{
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &AudioCaptureService::attemptReconnect);
}

AudioCaptureService::~AudioCaptureService()
{
    // The sources' threads call into this object: end them first.
    m_micStopFlag = true;
    m_stopFlag = true;
    if (m_micRunning) {
        m_microphone->stop();
    }
    if (m_systemRunning) {
        m_systemAudio->stop();
    }
}

template <typename F>
void AudioCaptureService::postSystemEvent(quint64 generation, F &&event)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, event = std::forward<F>(event)]() {
            if (m_systemRunning && generation == m_systemGeneration) {
                event();
            }
        },
        Qt::QueuedConnection);
}

template <typename F>
void AudioCaptureService::postMicEvent(quint64 generation, F &&event)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, event = std::forward<F>(event)]() {
            if (m_micRunning && generation == m_micGeneration) {
                event();
            }
        },
        Qt::QueuedConnection);
}

// ---- system audio ----------------------------------------------------------

QCoro::Task<void> AudioCaptureService::startCapture(AudioCaptureMode mode, VadConfig vadConfig)
{
    if (m_systemRunning) {
        logLine(QStringLiteral("[Audio] SCK already capturing — skipping"));
        co_return;
    }
    m_stopFlag = false;
    m_captureMode = mode;
    // The rate is fixed for the whole capture: the microphone may publish its
    // own rate into sampleRate while this capture runs, and chunks labelled
    // with that rate would play at the wrong speed.
    m_captureRate = m_sampleRate;

    auto vad = std::make_unique<VADService>(vadConfig, m_captureRate);
    const quint64 generation = ++m_systemGeneration;
    if (mode == AudioCaptureMode::vad) {
        vad->onSpeechDetected = [this, generation](const QByteArray &wav) {
            postSystemEvent(generation, [this, wav] { Q_EMIT speechDetected(wav); });
        };
    }
    vad->onSpeechStart = [this, generation] {
        postSystemEvent(generation, [this] { Q_EMIT candidateSpeechStarted(); });
    };
    vad->onSpeechEnd = [this, generation] {
        const qint64 now = currentTimeMillis();
        postSystemEvent(generation, [this, now] { Q_EMIT candidateSpeechStopped(now); });
    };
    m_vadService = std::move(vad);
    clearBuffers();
    m_rawChunkSamples = chunkSamples(m_captureRate);

    logLine(QStringLiteral("[Audio] Creating SCStream (mode: %1, sampleRate: %2)...")
                .arg(caseName(mode))
                .arg(m_captureRate));
    logLine(QStringLiteral("[Audio] Starting capture..."));
    try {
        openSystemSource(generation);
    } catch (...) {
        m_vadService.reset();
        throw;
    }
    m_systemRunning = true;
    logLine(QStringLiteral("[Audio] Capture started successfully"));

    const quint32 rate = m_captureRate;
    QMetaObject::invokeMethod(
        this,
        [this, rate] {
            setCapturing(true);
            Q_EMIT captureStarted(rate);
        },
        Qt::QueuedConnection);
    co_return;
}

void AudioCaptureService::openSystemSource(quint64 generation)
{
    m_systemAudio->start(
        m_captureRate,
        [this, generation](const AudioBuffer &buffer) {
            handleSystemBuffer(buffer, generation);
            return systemFramesToNextChunk();
        },
        [this, generation] { postSystemEvent(generation, [this] { captureLost(Capture::system); }); });
}

qsizetype AudioCaptureService::systemFramesToNextChunk() const
{
    if (m_stopFlag.load() || m_captureMode != AudioCaptureMode::rawStreaming) {
        return 0;
    }
    return m_rawChunkSamples - ringBufferSize() % m_rawChunkSamples;
}

void AudioCaptureService::handleSystemBuffer(const AudioBuffer &buffer, quint64 generation)
{
    if (m_stopFlag.load()) {
        return;
    }
    if (!buffer.format || buffer.format->channels < 1 || buffer.format->sampleRate == 0) {
        return;
    }
    if (buffer.data == nullptr || buffer.byteLength < 1) {
        return;
    }
    const qint64 arrival = m_traced ? (buffer.arrival != 0 ? buffer.arrival : AudioLatencyTrace::now()) : 0;
    const int channels = buffer.format->channels;
    const size_t frames = monoCount(buffer.byteLength, sizeof(float), channels);
    std::span<const float> mono;
    qsizetype ringBefore = 0;
    if (static_cast<qsizetype>(frames) <= ringBufferCapacity) {
        // Converted straight into the ring buffer. Only this thread writes
        // there, so the samples stay put until its next append (cutting
        // chunks only moves the start) and the detector can read them after
        // the lock is released.
        {
            QMutexLocker locker(&m_bufferLock);
            ringBefore = m_ringSize;
            float *slot = ringSpaceFor(static_cast<qsizetype>(frames));
            floatsToMono(buffer.data, frames, channels, slot);
            m_ringSize += static_cast<qsizetype>(frames);
            if (m_traced) {
                m_ringArrivals.arrived(static_cast<qsizetype>(frames), arrival, m_captureRate);
            }
            mono = std::span<const float>(slot, frames);
        }
        if (m_captureMode == AudioCaptureMode::rawStreaming) {
            cutSystemChunks(generation);
        }
    } else {
        // More than the ring buffer holds: the detector needs every sample.
        floatsToMono(buffer.data, buffer.byteLength, channels, m_systemMono);
        mono = m_systemMono;
        ringBefore = ringBufferSize();
        appendToRingBuffer(mono, arrival, generation);
    }

    const qint64 frame = ++m_sckAudioFrameCount;
    // The line is only built when it is shown.
    if ((frame < 6 || frame % 500 == 0) && lcAudio().isInfoEnabled()) {
        logLine(QStringLiteral("[Audio] SCK frame #%1: %2 floats -> %3 mono samples, ch=%4, "
                               "rms=%5, ringBuf=%6")
                    .arg(frame)
                    .arg(buffer.byteLength / 4)
                    .arg(mono.size())
                    .arg(channels)
                    .arg(std::sqrt(meanSquare(mono)), 0, 'f', 6)
                    .arg(ringBefore));
    }

    if (m_captureMode == AudioCaptureMode::continuous) {
        QMutexLocker locker(&m_bufferLock);
        m_continuousBuffer.insert(m_continuousBuffer.end(), mono.begin(), mono.end());
        return;
    }
    if (m_vadService) {
        m_vadService->processSamples(mono);
    }
}

namespace {

constexpr qsizetype ringBlockSize = 2 * AudioCaptureService::ringBufferCapacity;
// Samples left at the front of the ring block before they are moved back.
constexpr qsizetype ringCompactionGap = 8192;

} // namespace

float *AudioCaptureService::ringSpaceFor(qsizetype count)
{
    constexpr qsizetype capacity = ringBufferCapacity;
    if (!m_ringBuffer) {
        m_ringBuffer = std::make_unique_for_overwrite<float[]>(ringBlockSize);
    }
    // Only the newest samples can stay: first drop the oldest ones that
    // would not fit.
    const qsizetype excess = m_ringSize + count - capacity;
    if (excess > 0) {
        m_ringStart += excess;
        m_ringSize -= excess;
        if (m_traced) {
            m_ringArrivals.taken(excess);
        }
    }
    // Back to the front when there is no room at the end, which the block of
    // twice the capacity makes rare, and as soon as the gap in front is
    // larger than what is left, which then costs no more than what was taken.
    if (m_ringStart + m_ringSize + count > ringBlockSize ||
        (m_ringStart >= ringCompactionGap && m_ringStart >= m_ringSize)) {
        std::memmove(m_ringBuffer.get(), m_ringBuffer.get() + m_ringStart,
                     static_cast<size_t>(m_ringSize) * sizeof(float));
        m_ringStart = 0;
    }
    return m_ringBuffer.get() + m_ringStart + m_ringSize;
}

void AudioCaptureService::appendToRingBuffer(std::span<const float> samples, qint64 arrival,
                                             quint64 generation)
{
    const bool cutting = m_captureMode == AudioCaptureMode::rawStreaming;
    // Unless chunks are cut from it as it fills, only the newest can stay.
    if (!cutting && static_cast<qsizetype>(samples.size()) > ringBufferCapacity) {
        samples = samples.last(static_cast<size_t>(ringBufferCapacity));
    }
    while (!samples.empty()) {
        const auto n = std::min(static_cast<qsizetype>(samples.size()), ringBufferCapacity);
        {
            QMutexLocker locker(&m_bufferLock);
            float *slot = ringSpaceFor(n);
            std::copy_n(samples.begin(), n, slot);
            m_ringSize += n;
            if (m_traced) {
                // The last of these arrived as long before the buffer's last
                // sample as the rest lasts.
                const auto rest = static_cast<qint64>(samples.size()) - n;
                m_ringArrivals.arrived(n, arrival - rest * 1'000'000'000 / m_captureRate, m_captureRate);
            }
        }
        samples = samples.subspan(static_cast<size_t>(n));
        if (cutting) {
            cutSystemChunks(generation);
        }
    }
}

void AudioCaptureService::cutSystemChunks(quint64 generation)
{
    for (;;) {
        const qint64 first = drainRingBuffer(m_rawChunkSamples, m_rawChunk);
        if (m_rawChunk.empty()) {
            return;
        }
        postChunk(Capture::system, generation, WAVEncoder::encode(m_rawChunk, m_captureRate, 1), first);
    }
}

void AudioCaptureService::postChunk(Capture capture, quint64 generation, QByteArray wav, qint64 first)
{
    Waiting &waiting = capture == Capture::system ? m_systemWaiting : m_micWaiting;
    const char *stream = capture == Capture::system ? "system audio" : "microphone";
    if (waiting.chunks.load() >= m_maxWaitingChunks.load()) {
        if (waiting.dropped++ == 0) {
            qCWarning(lcAudio).noquote()
                << QStringLiteral("[Audio] The main thread has not taken the %1 for %2 ms — newer "
                                  "chunks are dropped until it does")
                       .arg(QLatin1String(stream))
                       .arg(waiting.chunks.load() * rawStreamingIntervalMs);
        }
        return;
    }
    if (waiting.dropped > 0) {
        qCWarning(lcAudio).noquote() << QStringLiteral(
                                            "[Audio] %1 ms of %2 dropped while the main thread was held")
                                            .arg(waiting.dropped * rawStreamingIntervalMs)
                                            .arg(QLatin1String(stream));
        waiting.dropped = 0;
    }
    ++waiting.chunks;
    const qint64 ready = m_traced ? AudioLatencyTrace::now() : 0;
    // Not through postSystemEvent: the count goes down whether or not the
    // capture still runs.
    QMetaObject::invokeMethod(
        this,
        [this, capture, generation, wav = std::move(wav), first, ready] {
            if (capture == Capture::system) {
                --m_systemWaiting.chunks;
                if (m_systemRunning && generation == m_systemGeneration) {
                    const AudioLatencyTrace::Chunk trace(AudioLatencyTrace::Source::system, first, ready);
                    Q_EMIT speechDetected(wav);
                }
            } else {
                --m_micWaiting.chunks;
                if (m_micRunning && generation == m_micGeneration) {
                    const AudioLatencyTrace::Chunk trace(AudioLatencyTrace::Source::microphone, first, ready);
                    Q_EMIT micAudioDetected(wav);
                }
            }
        },
        Qt::QueuedConnection);
}

void AudioCaptureService::setMaxWaitingAudio(std::chrono::milliseconds duration)
{
    m_maxWaitingChunks = std::max<qint64>(duration.count() / rawStreamingIntervalMs, 1);
}

qint64 AudioCaptureService::drainRingBuffer(qsizetype count, std::vector<float> &out)
{
    QMutexLocker locker(&m_bufferLock);
    if (count < 1 || m_ringSize < count) {
        out.clear();
        return 0;
    }
    // Only moves the start: the samples are moved back to the front by the
    // source's thread, which alone writes them.
    out.assign(m_ringBuffer.get() + m_ringStart, m_ringBuffer.get() + m_ringStart + count);
    m_ringStart += count;
    m_ringSize -= count;
    if (!m_traced) {
        return 0;
    }
    const qint64 arrival = m_ringArrivals.oldest();
    m_ringArrivals.taken(count);
    return arrival;
}

void AudioCaptureService::clearBuffers()
{
    QMutexLocker locker(&m_bufferLock);
    m_ringStart = 0;
    m_ringSize = 0;
    m_ringArrivals.clear();
    m_continuousBuffer.clear();
}

qsizetype AudioCaptureService::ringBufferSize() const
{
    QMutexLocker locker(&m_bufferLock);
    return m_ringSize;
}

std::vector<float> AudioCaptureService::continuousSamples() const
{
    QMutexLocker locker(&m_bufferLock);
    return m_continuousBuffer;
}

void AudioCaptureService::stopSystemCapture()
{
    m_stopFlag = true;
    m_systemLost = false;
    if (!isInterrupted()) {
        m_reconnectTimer.stop();
    }
    m_sckAudioFrameCount = 0;
    if (m_systemRunning) {
        // The source's thread must be gone before the buffers and the
        // detector it writes to are cleared.
        m_systemAudio->stop();
        m_systemRunning = false;
    }
    ++m_systemGeneration;
    m_vadService.reset();
    clearBuffers();
    QMetaObject::invokeMethod(
        this,
        [this] {
            setCapturing(false);
            Q_EMIT captureStopped();
        },
        Qt::QueuedConnection);
}

// ---- microphone ------------------------------------------------------------

QCoro::Task<void> AudioCaptureService::startMicrophoneCapture()
{
    if (m_micRunning) {
        logLine(QStringLiteral("[Audio] Mic already capturing — skipping"));
        co_return;
    }
    m_micStopFlag = false;
    ++m_micGeneration;
    openMicrophone(microphoneDevice());
    m_micRunning = true;
    logLine(QStringLiteral("[Audio] AVCaptureSession started for microphone"));
    QMetaObject::invokeMethod(
        this, [this] { setMicCapturing(true); }, Qt::QueuedConnection);
    co_return;
}

void AudioCaptureService::setChosenInput(std::function<std::optional<QString>()> chosenInput)
{
    m_chosenInput = std::move(chosenInput);
}

std::optional<QString> AudioCaptureService::chosenInputId() const
{
    std::optional<QString> id = m_chosenInput ? m_chosenInput() : std::nullopt;
    if (id && id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

std::optional<AudioDevice> AudioCaptureService::findMicrophone(bool logFallback)
{
    const std::optional<QString> chosenId = chosenInputId();
    if (chosenId) {
        if (std::optional<AudioDevice> device = m_microphone->inputWithId(*chosenId)) {
            return device;
        }
    }
    std::optional<AudioDevice> device = m_microphone->defaultDevice();
    if (device && chosenId && logFallback) {
        logLine(QStringLiteral("[Audio] Chosen mic '%1' is not connected — using the default input")
                    .arg(*chosenId));
    }
    return device;
}

AudioDevice AudioCaptureService::microphoneDevice()
{
    const std::optional<AudioDevice> device = findMicrophone(true);
    if (!device) {
        logLine(QStringLiteral("[Audio] No microphone device found"));
        throw CaptureError(CaptureError::Code::noMicrophone);
    }
    return *device;
}

MicrophoneSource::StoppedHandler AudioCaptureService::microphoneStoppedHandler()
{
    return [this, generation = m_micGeneration, opening = m_micOpening](MicrophoneSource::Ending ending) {
        postMicEvent(generation, [this, opening, ending] {
            if (opening == m_micOpening) {
                microphoneEnded(ending);
            }
        });
    };
}

MicrophoneSource::DevicesChangedHandler AudioCaptureService::microphoneDevicesHandler()
{
    // One look at the inputs for the events that come together (PipeWire
    // tells of a device in several); the flag goes down whether or not the
    // capture still runs.
    return [this, generation = m_micGeneration] {
        if (m_micDevicesPosted.exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                m_micDevicesPosted = false;
                if (m_micRunning && generation == m_micGeneration) {
                    microphoneDevicesChanged();
                }
            },
            Qt::QueuedConnection);
    };
}

void AudioCaptureService::openMicrophone(const AudioDevice &device)
{
    logLine(QStringLiteral("[Audio] Using mic device: '%1' (uniqueID=%2)").arg(device.name, device.id));
    m_micAccum.clear();
    m_micArrivals.clear();
    ++m_micOpening;
    m_microphone->start(
        device,
        [this, generation = m_micGeneration](const AudioBuffer &buffer) {
            handleMicrophoneBuffer(buffer, generation);
            // Source thread: the accumulator is its own.
            return m_micStopFlag.load() ? qsizetype(0) : m_micChunkSamples - qsizetype(m_micAccum.size());
        },
        microphoneStoppedHandler(), microphoneDevicesHandler());
    m_micDevice = device;
}

void AudioCaptureService::openMicrophoneOrWait(const std::optional<AudioDevice> &device)
{
    // The thread of the source that was open goes before the accumulator is
    // used again.
    m_microphone->stop();
    m_micDevice.reset();
    if (device) {
        try {
            openMicrophone(*device);
            setMicrophoneMissing(false);
            return;
        } catch (const AudioPlatformError &error) {
            logLine(QStringLiteral("[Audio] Mic device '%1' could not be opened: %2")
                        .arg(device->id, error.localizedDescription()));
        }
    }
    ++m_micOpening;
    m_microphone->watch(microphoneStoppedHandler(), microphoneDevicesHandler());
    setMicrophoneMissing(true);
}

void AudioCaptureService::setMicrophoneMissing(bool missing)
{
    if (missing == m_micMissing) {
        return;
    }
    m_micMissing = missing;
    if (missing) {
        logLine(QStringLiteral("[Audio] No microphone to record — waiting for one"));
        Q_EMIT microphoneMissing();
    } else {
        Q_EMIT microphoneRestored();
    }
}

void AudioCaptureService::microphoneEnded(MicrophoneSource::Ending ending)
{
    if (ending == MicrophoneSource::Ending::serverGone) {
        captureLost(Capture::microphone);
        return;
    }
    logLine(QStringLiteral("[Audio] Mic device '%1' is gone").arg(m_micDevice ? m_micDevice->id : QString()));
    try {
        openMicrophoneOrWait(findMicrophone(true));
    } catch (const AudioPlatformError &) {
        captureLost(Capture::microphone);
    }
}

void AudioCaptureService::microphoneDevicesChanged()
{
    if (m_micLost) {
        return;
    }
    bool reopen = false;
    std::optional<AudioDevice> device;
    if (m_micMissing) {
        // Only when there is one to record: every look would watch anew.
        device = findMicrophone(true);
        reopen = device.has_value();
    } else if (m_micDevice) {
        const std::optional<QString> chosenId = chosenInputId();
        if (!m_microphone->inputWithId(m_micDevice->id)) {
            // The server told of it before it ended the stream.
            logLine(QStringLiteral("[Audio] Mic device '%1' is gone").arg(m_micDevice->id));
            device = findMicrophone(true);
            reopen = true;
        } else if (chosenId && *chosenId != m_micDevice->id) {
            device = m_microphone->inputWithId(*chosenId);
            if (device) {
                logLine(QStringLiteral("[Audio] Chosen mic '%1' is back").arg(*chosenId));
                reopen = true;
            }
        }
    }
    if (!reopen) {
        return;
    }
    try {
        openMicrophoneOrWait(device);
    } catch (const AudioPlatformError &) {
        captureLost(Capture::microphone);
    }
}

void AudioCaptureService::handleMicrophoneBuffer(const AudioBuffer &buffer, quint64 generation)
{
    // Every microphone chunk since launch; thins the log only.
    static std::atomic<qint64> totalChunks{0};

    if (m_micStopFlag.load()) {
        return;
    }
    const AudioFormat format = buffer.format.value_or(
        AudioFormat{.sampleRate = 48000, .channels = 1, .bitsPerSample = 16, .isFloat = false});
    if (format.channels < 1 || format.sampleRate == 0) {
        return;
    }
    const qint64 arrival = m_traced ? (buffer.arrival != 0 ? buffer.arrival : AudioLatencyTrace::now()) : 0;
    const quint32 rate = format.sampleRate;
    if (rate != m_micSampleRate) {
        m_micSampleRate = rate;
        m_micChunkSamples = chunkSamples(rate);
        // Samples of the old rate would end up in a chunk labelled with the
        // new one.
        m_micAccum.clear();
        m_micArrivals.clear();
        QMetaObject::invokeMethod(
            this, [this, rate] { setSampleRate(rate); }, Qt::QueuedConnection);
        logLine(QString::asprintf("[Audio] Mic format: %uHz, %dch, %dbit, float=%d", rate, format.channels,
                                  format.bitsPerSample, format.isFloat ? 1 : 0));
    }
    if (buffer.data == nullptr || buffer.byteLength < 1) {
        return;
    }

    std::vector<float> &mono = m_micMono;
    if (format.isFloat) {
        floatsToMono(buffer.data, buffer.byteLength, format.channels, mono);
    } else if (format.bitsPerSample == 32) {
        toMono<qint32>(
            buffer.data, buffer.byteLength, format.channels,
            [](qint32 v) { return static_cast<float>(v) * (1.0F / 2147483648.0F); }, mono);
    } else if (format.bitsPerSample == 16) {
        toMono<qint16>(
            buffer.data, buffer.byteLength, format.channels,
            [](qint16 v) { return static_cast<float>(v) * 3.0518509e-05F; }, mono);
    } else {
        return;
    }
    if (mono.empty()) {
        return;
    }

    m_micAccum.insert(m_micAccum.end(), mono.begin(), mono.end());
    if (m_traced) {
        m_micArrivals.arrived(static_cast<qsizetype>(mono.size()), arrival, rate);
    }
    const auto chunkSamples = static_cast<size_t>(m_micChunkSamples);
    if (m_micAccum.size() < chunkSamples) {
        return;
    }
    qint64 sent = 0;
    size_t offset = 0;
    for (; offset + chunkSamples <= m_micAccum.size(); offset += chunkSamples) {
        QByteArray wav =
            WAVEncoder::encode(std::span<const float>(m_micAccum).subspan(offset, chunkSamples), rate, 1);
        qint64 first = 0;
        if (m_traced) {
            first = m_micArrivals.oldest();
            m_micArrivals.taken(m_micChunkSamples);
        }
        postChunk(Capture::microphone, generation, std::move(wav), first);
        ++sent;
    }
    m_micAccum.erase(m_micAccum.begin(), m_micAccum.begin() + static_cast<std::ptrdiff_t>(offset));

    const qint64 total = totalChunks += sent;
    if ((total < 6 || total % 100 == 0) && lcAudio().isInfoEnabled()) {
        float peak = 0.0F;
        for (const float s : mono) {
            peak = std::max(peak, std::fabs(s));
        }
        logLine(QString::asprintf(
            "[Audio] Mic chunk total=%lld, rms=%.6f, peak=%.6f, sr=%u", static_cast<long long>(total),
            static_cast<double>(std::sqrt(meanSquare(mono))), static_cast<double>(peak), rate));
    }
}

void AudioCaptureService::stopMicrophoneCapture()
{
    m_micStopFlag = true;
    m_micLost = false;
    m_micMissing = false;
    if (!isInterrupted()) {
        m_reconnectTimer.stop();
    }
    if (m_micRunning) {
        m_microphone->stop();
        m_micRunning = false;
        m_micDevice.reset();
        m_micAccum.clear();
        m_micArrivals.clear();
        logLine(QStringLiteral("[Audio] Microphone capture stopped"));
    }
    ++m_micGeneration;
    QMetaObject::invokeMethod(
        this, [this] { setMicCapturing(false); }, Qt::QueuedConnection);
}

// ---- reconnection ----------------------------------------------------------

void AudioCaptureService::captureLost(Capture capture)
{
    // A microphone that waits for an input is no lost server.
    const bool first = !serverLost();
    // The source has ended; its thread goes too before it is opened again.
    if (capture == Capture::system) {
        m_systemAudio->stop();
        m_systemLost = true;
    } else {
        m_microphone->stop();
        m_micDevice.reset();
        // Whether there is one to record is seen again once the server is
        // back.
        m_micMissing = false;
        m_micLost = true;
    }
    if (first) {
        logLine(QStringLiteral("[Audio] Sound server connection lost — reconnecting"));
        m_reconnectAttempt = 0;
        scheduleReconnect();
        Q_EMIT soundServerLost();
    }
}

void AudioCaptureService::scheduleReconnect()
{
    const int doublings = std::min(m_reconnectAttempt, 16);
    const std::chrono::milliseconds grown = m_reconnectPolicy.firstDelay * (1 << doublings);
    const std::chrono::milliseconds delay = std::min(grown, m_reconnectPolicy.maxDelay);
    m_reconnectTimer.start(delay);
}

void AudioCaptureService::reconnectNow()
{
    if (m_micMissing) {
        microphoneDevicesChanged();
    }
    if (serverLost()) {
        m_reconnectTimer.stop();
        attemptReconnect();
    }
}

void AudioCaptureService::attemptReconnect()
{
    if (!serverLost()) {
        return;
    }
    ++m_reconnectAttempt;
    QString failure;
    if (m_systemLost) {
        try {
            openSystemSource(m_systemGeneration);
            m_systemLost = false;
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (m_micLost) {
        try {
            // Without a microphone now, it waits for one: the server is back.
            openMicrophoneOrWait(findMicrophone(true));
            m_micLost = false;
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!serverLost()) {
        logLine(QStringLiteral("[Audio] Sound server back — capture resumed"));
        Q_EMIT soundServerRestored();
        return;
    }
    logLine(QStringLiteral("[Audio] Reconnect attempt %1 failed: %2").arg(m_reconnectAttempt).arg(failure));
    if (m_reconnectAttempt >= m_reconnectPolicy.attempts) {
        logLine(QStringLiteral("[Audio] Sound server did not come back (%1) — capture stopped").arg(failure));
        if (m_micLost) {
            stopMicrophoneCapture();
        }
        if (m_systemLost) {
            stopSystemCapture();
        }
        return;
    }
    scheduleReconnect();
}

// ---- devices and permission ------------------------------------------------

QList<AudioDevice> AudioCaptureService::getInputDevices() const
{
    QList<AudioDevice> result;
    for (const AudioDeviceEntry &entry : m_devices->devices()) {
        if (entry.inputChannels >= 1) {
            result.append(AudioDevice{entry.id, entry.name, false});
        }
    }
    return result;
}

QList<AudioDevice> AudioCaptureService::getOutputDevices() const
{
    QList<AudioDevice> result;
    for (const AudioDeviceEntry &entry : m_devices->devices()) {
        if (entry.outputChannels >= 1) {
            result.append(AudioDevice{entry.id, entry.name, false});
        }
    }
    return result;
}

QCoro::Task<bool> AudioCaptureService::checkPermission()
{
    try {
        m_systemAudio->probe();
    } catch (const AudioPlatformError &error) {
        logLine(QStringLiteral("[Audio] Permission check failed: %1").arg(error.localizedDescription()));
        logLine(QStringLiteral("[Audio] Error domain: %1, code: %2").arg(error.domain()).arg(error.code()));
        co_return false;
    }
    co_return true;
}

// ---- published state -------------------------------------------------------

void AudioCaptureService::setCapturing(bool value)
{
    m_isCapturing = value;
    Q_EMIT isCapturingChanged(value);
}

void AudioCaptureService::setMicCapturing(bool value)
{
    m_isMicCapturing = value;
    Q_EMIT isMicCapturingChanged(value);
}

void AudioCaptureService::setSampleRate(quint32 value)
{
    m_sampleRate = value;
    Q_EMIT sampleRateChanged(value);
}
