#pragma once

#include "Models/AudioModels.h"
#include "Platform/AudioBuffer.h"
#include "Platform/AudioDeviceList.h"
#include "Platform/MicrophoneSource.h"
#include "Platform/SystemAudioSource.h"
#include "Services/AudioLatencyTrace.h"
#include "Services/VADService.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The one audio service: the computer's sound output (the candidate's side of
// the call) and the interviewer's microphone, both turned into mono and sent
// out as WAV files. A voice-activity detector on the system audio reports when
// the candidate starts and stops speaking.
//
// Buffers arrive on the sources' own thread. There each stream is cut into
// 80 ms chunks and encoded, and every chunk and event is posted to the main
// thread in the order it came: published state and every signal change or
// fire on the main thread, the thread that owns the service, and receivers
// connect as usual. What the sources' thread shares with the main thread is
// atomic or behind m_bufferLock (that thread alone writes the ring buffer's
// samples, so it may read back the ones it has just added without the lock).
// Chunks wait for the main thread in its event queue, however long it is
// held, up to defaultMaxWaitingAudio of each stream (setMaxWaitingAudio).
//
// A capture that the sound server ends (it restarts after a crash or an
// update) is not stopped: the service reconnects both captures with a
// bounded back-off and tells its owners while the server is away. A
// microphone that is unplugged is followed: the capture falls back to the
// default input, or waits for one when there is none (a sink's monitor is
// never recorded in its place), and goes back to the chosen input when it
// returns.
class AudioCaptureService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(bool isMicCapturing READ isMicCapturing NOTIFY isMicCapturingChanged)
    Q_PROPERTY(quint32 sampleRate READ sampleRate NOTIFY sampleRateChanged)

public:
    static constexpr qsizetype ringBufferCapacity = 131072;
    static constexpr int rawStreamingIntervalMs = 80;
    // How much of each stream may wait for the main thread while it is held
    // up; beyond that the newest chunks are dropped, and a line says so, until
    // it takes them again.
    static constexpr std::chrono::milliseconds defaultMaxWaitingAudio{60000};

    // How a capture whose sound server went away is reconnected: after
    // firstDelay, each wait twice the one before up to maxDelay, and at most
    // `attempts` times before the lost captures are stopped.
    struct ReconnectPolicy
    {
        std::chrono::milliseconds firstDelay{250};
        std::chrono::milliseconds maxDelay{2000};
        int attempts = 60;
    };

    AudioCaptureService(std::unique_ptr<SystemAudioSource> systemAudio,
                        std::unique_ptr<MicrophoneSource> microphone,
                        std::unique_ptr<AudioDeviceList> devices, QObject *parent = nullptr);
    ~AudioCaptureService() override;

    [[nodiscard]] bool isCapturing() const { return m_isCapturing; }
    [[nodiscard]] bool isMicCapturing() const { return m_isMicCapturing; }
    [[nodiscard]] quint32 sampleRate() const { return m_sampleRate; }

    // Starts the system audio at the current sampleRate, which labels every
    // chunk and utterance of this capture. Returns at once when a capture
    // runs. Throws std::invalid_argument for an unusable detector
    // configuration and AudioPlatformError when the sound server refuses.
    QCoro::Task<void> startCapture(AudioCaptureMode mode, VadConfig vadConfig);
    // Safe when nothing runs.
    void stopSystemCapture();

    // Starts the chosen input (setChosenInput), or the default input when
    // none is chosen or the chosen one is not there. Returns at once when it
    // runs already. Throws CaptureError(noMicrophone) without an input, and
    // AudioPlatformError when the device cannot be opened.
    QCoro::Task<void> startMicrophoneCapture();
    // The id of the input the user chose, read at each microphone start.
    void setChosenInput(std::function<std::optional<QString>()> chosenInput);

    // A running capture lost its sound server and waits to reconnect, or
    // the microphone waits for an input to record.
    [[nodiscard]] bool isInterrupted() const { return serverLost() || m_micMissing; }
    // The microphone capture runs without an input: the one recorded went
    // and there is no other (but perhaps a sink's monitor).
    [[nodiscard]] bool isMicrophoneMissing() const { return m_micMissing; }
    // Tries to reconnect, and to find a microphone, at once, when interrupted.
    void reconnectNow();
    void setReconnectPolicy(ReconnectPolicy policy) { m_reconnectPolicy = policy; }
    void setMaxWaitingAudio(std::chrono::milliseconds duration);
    // Safe when nothing runs.
    void stopMicrophoneCapture();

    // Devices with at least one channel in that direction, in system order;
    // isDefault is always false.
    [[nodiscard]] QList<AudioDevice> getInputDevices() const;
    [[nodiscard]] QList<AudioDevice> getOutputDevices() const;
    // Whether system audio can be captured at all; asks the user for nothing.
    QCoro::Task<bool> checkPermission();

    [[nodiscard]] AudioCaptureMode captureMode() const { return m_captureMode; }
    // Mode rawStreaming: what waits there is less than a chunk, the start of
    // the next one.
    [[nodiscard]] qsizetype ringBufferSize() const;
    [[nodiscard]] std::vector<float> continuousSamples() const;

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void isMicCapturingChanged(bool isMicCapturing);
    void sampleRateChanged(quint32 sampleRate);

    // Mode rawStreaming: each raw chunk of 80 ms, always whole; mode vad:
    // each reported utterance.
    void speechDetected(const QByteArray &wav);
    // Each 80 ms microphone chunk.
    void micAudioDetected(const QByteArray &wav);
    void captureStarted(quint32 sampleRate);
    void captureStopped();
    void candidateSpeechStopped(qint64 timeMillis);
    void candidateSpeechStarted();
    // The sound server ended a running capture; reconnecting has begun.
    void soundServerLost();
    // Every capture that was lost runs again (the microphone may still be
    // missing).
    void soundServerRestored();
    // The microphone's input went and no other is there to record; the
    // capture waits for one.
    void microphoneMissing();
    // A microphone records again.
    void microphoneRestored();

private:
    enum class Capture { system, microphone };
    void openSystemSource(quint64 generation);
    // The id of the input the user chose, none when none is chosen.
    [[nodiscard]] std::optional<QString> chosenInputId() const;
    // The chosen input when it is there, else the default one (never a
    // monitor), else none.
    [[nodiscard]] std::optional<AudioDevice> findMicrophone(bool logFallback);
    // The same, or CaptureError(noMicrophone).
    [[nodiscard]] AudioDevice microphoneDevice();
    void openMicrophone(const AudioDevice &device);
    // Opens the input found (findMicrophone()'s), else watches for one
    // (missing). Throws AudioPlatformError when the sound server cannot be
    // reached.
    void openMicrophoneOrWait(const std::optional<AudioDevice> &device);
    void setMicrophoneMissing(bool missing);
    // The source's events about the microphone, on the main thread.
    void microphoneEnded(MicrophoneSource::Ending ending);
    void microphoneDevicesChanged();
    [[nodiscard]] MicrophoneSource::StoppedHandler microphoneStoppedHandler();
    [[nodiscard]] MicrophoneSource::DevicesChangedHandler microphoneDevicesHandler();
    // A capture lost its sound server and waits to reconnect.
    [[nodiscard]] bool serverLost() const { return m_systemLost || m_micLost; }
    void captureLost(Capture capture);
    void scheduleReconnect();
    void attemptReconnect();
    void handleSystemBuffer(const AudioBuffer &buffer, quint64 generation);
    // Source thread: what the ring buffer lacks of its next whole chunk in
    // mode rawStreaming, else 0.
    [[nodiscard]] qsizetype systemFramesToNextChunk() const;
    void handleMicrophoneBuffer(const AudioBuffer &buffer, quint64 generation);
    // With m_bufferLock held: room for count samples (at most the capacity)
    // at the end of the ring buffer, after dropping the oldest ones that
    // would not fit. The caller writes them and adds count to m_ringSize.
    [[nodiscard]] float *ringSpaceFor(qsizetype count);
    void appendToRingBuffer(std::span<const float> samples, qint64 arrival, quint64 generation);
    // Moves the count oldest samples into `out`, replacing what it held, or
    // none when fewer wait. Returns when the first of them was captured
    // while the latency trace is on, else 0.
    qint64 drainRingBuffer(qsizetype count, std::vector<float> &out);
    // Source thread, mode rawStreaming: every whole chunk in the ring buffer
    // goes to the main thread.
    void cutSystemChunks(quint64 generation);
    // Source thread: a chunk for the main thread to publish, unless the
    // stream's waiting audio has reached its bound.
    void postChunk(Capture capture, quint64 generation, QByteArray wav, qint64 first);
    void clearBuffers();
    void setCapturing(bool value);
    void setMicCapturing(bool value);
    void setSampleRate(quint32 value);
    // Runs on the main thread after everything posted before it, and only
    // while the capture of that generation still runs.
    template <typename F>
    void postSystemEvent(quint64 generation, F &&event);
    template <typename F>
    void postMicEvent(quint64 generation, F &&event);

    std::unique_ptr<SystemAudioSource> m_systemAudio;
    std::unique_ptr<MicrophoneSource> m_microphone;
    std::unique_ptr<AudioDeviceList> m_devices;

    // Published, main thread only.
    bool m_isCapturing = false;
    bool m_isMicCapturing = false;
    quint32 m_sampleRate = 48000;

    // System audio. m_systemRunning and the generations change synchronously
    // in start and stop on the main thread, so that a start right after a
    // stop never sees the old capture.
    bool m_systemRunning = false;
    quint64 m_systemGeneration = 0;
    AudioCaptureMode m_captureMode = AudioCaptureMode::vad;
    quint32 m_captureRate = 48000;
    // Used on the source's thread only; made before the source starts and
    // dropped after it has stopped.
    std::unique_ptr<VADService> m_vadService;
    // The mono samples of a buffer longer than the ring buffer holds; source
    // thread only. Other buffers are converted straight into the ring buffer.
    std::vector<float> m_systemMono;
    mutable QMutex m_bufferLock; // guards the ring buffer and m_continuousBuffer
    // The ring buffer: the newest samples, at most ringBufferCapacity, at
    // m_ringStart of a block of twice that size (allocated at the first
    // append). Taking from the front only moves m_ringStart; the source's
    // thread, which alone writes the block, moves what is left back to the
    // front now and then, so that the samples stay in the few cache lines at
    // its start instead of wandering through all of it.
    std::unique_ptr<float[]> m_ringBuffer;
    qsizetype m_ringStart = 0;
    qsizetype m_ringSize = 0;
    std::vector<float> m_continuousBuffer;
    // The benchmark's latency trace: when the samples in the ring buffer
    // arrived (behind m_bufferLock), and those of m_micAccum (the
    // microphone's thread). Untouched while the trace is off.
    const bool m_traced = AudioLatencyTrace::enabled();
    AudioLatencyTrace::SampleArrivals m_ringArrivals;
    AudioLatencyTrace::SampleArrivals m_micArrivals;
    // Set before the source starts; read on its thread too.
    qsizetype m_rawChunkSamples = 3840;
    // The chunk being cut; source thread only.
    std::vector<float> m_rawChunk;

    // The chunks posted to the main thread and not yet taken, per stream,
    // and how many chunks may wait; what was dropped over the bound, source
    // thread only.
    struct Waiting
    {
        std::atomic<qint64> chunks{0};
        qint64 dropped = 0;
    };
    Waiting m_systemWaiting;
    Waiting m_micWaiting;
    std::atomic<qint64> m_maxWaitingChunks{defaultMaxWaitingAudio.count() / rawStreamingIntervalMs};
    std::atomic<bool> m_stopFlag{false};
    std::atomic<qint64> m_sckAudioFrameCount{0};

    // Microphone. m_micAccum, m_micChunkSamples and m_micSampleRate are used
    // on the source's thread only (start and stop touch them while no
    // source thread runs).
    bool m_micRunning = false;
    quint64 m_micGeneration = 0;
    // Main thread: the input recorded now (none while missing or lost), and
    // a number for each opening of the source, so that the events of one
    // replaced are not taken for the new one's.
    std::optional<AudioDevice> m_micDevice;
    bool m_micMissing = false;
    quint64 m_micOpening = 0;
    // A look at the inputs is posted and has not run yet.
    std::atomic<bool> m_micDevicesPosted{false};
    std::vector<float> m_micAccum;
    std::vector<float> m_micMono;
    qsizetype m_micChunkSamples = 3840;
    quint32 m_micSampleRate = 48000;
    std::atomic<bool> m_micStopFlag{false};
    std::function<std::optional<QString>()> m_chosenInput;

    // Reconnection, main thread only.
    bool m_systemLost = false;
    bool m_micLost = false;
    int m_reconnectAttempt = 0;
    ReconnectPolicy m_reconnectPolicy;
    QTimer m_reconnectTimer;
};
