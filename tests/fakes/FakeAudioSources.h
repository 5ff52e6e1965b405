#pragma once

#include "Platform/AudioDeviceList.h"
#include "Platform/MicrophoneSource.h"
#include "Platform/SystemAudioSource.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <span>

// Stand-ins for the capture sources: the test pushes buffers, which reach the
// service's handler synchronously on the test's thread.
class FakeSystemAudio : public SystemAudioSource
{
public:
    void start(quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped) override;
    void stop() override;
    void probe() override;

    // Interleaved float frames with the given channel count, at the rate the
    // capture was started with unless another is given.
    void pushFloats(std::span<const float> samples, int channels,
                    std::optional<quint32> sampleRate = std::nullopt);
    void push(const AudioBuffer &buffer);
    // The sound server ends the capture by itself.
    void endByItself();

    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] quint32 requestedRate() const { return m_rate; }
    [[nodiscard]] int startCount() const { return m_startCount; }
    [[nodiscard]] int stopCount() const { return m_stopCount; }

    // Makes the next start or probe throw this error.
    std::optional<AudioPlatformError> failure;
    // Called first thing in stop(), so that a test can look at the
    // service's state at that moment.
    std::function<void()> onStop;

private:
    BufferHandler m_onBuffer;
    StoppedHandler m_onStopped;
    bool m_running = false;
    quint32 m_rate = 0;
    int m_startCount = 0;
    int m_stopCount = 0;
};

class FakeMicrophone : public MicrophoneSource
{
public:
    [[nodiscard]] std::optional<AudioDevice> defaultDevice() override { return device; }
    // From `inputs`, or the default.
    [[nodiscard]] std::optional<AudioDevice> inputWithId(const QString &id) override;
    void start(const AudioDevice &device, BufferHandler onBuffer, StoppedHandler onStopped,
               DevicesChangedHandler onDevicesChanged) override;
    void watch(StoppedHandler onStopped, DevicesChangedHandler onDevicesChanged) override;
    void stop() override;
    // The sound server ends the capture, or the watch, by itself.
    void endByItself(Ending ending = Ending::serverGone);
    // The input goes, from `inputs` and as the default: a capture on it ends
    // (deviceGone) unless the server only tells of the source, then the
    // receiver hears that the inputs changed.
    void unplug(const QString &id, bool endsStream = true);
    // The input comes, among `inputs` or as the new default.
    void plugIn(const AudioDevice &input, bool asDefault = false);

    // Raw bytes in the given format; no format means a buffer without a
    // description.
    void push(const QByteArray &bytes, std::optional<AudioFormat> format);
    void pushInt16(std::span<const qint16> samples, quint32 rate, int channels);
    void pushFloats(std::span<const float> samples, quint32 rate, int channels);

    // Recording a device.
    [[nodiscard]] bool isRunning() const { return m_running; }
    // Waiting for an input, recording none.
    [[nodiscard]] bool isWatching() const { return m_watching; }
    [[nodiscard]] std::optional<AudioDevice> startedDevice() const { return m_startedDevice; }
    [[nodiscard]] int startCount() const { return m_startCount; }

    // The default input.
    std::optional<AudioDevice> device =
        AudioDevice{QStringLiteral("fake_mic"), QStringLiteral("Fake Microphone"), false};
    // Further inputs that can be chosen by id.
    QList<AudioDevice> inputs;
    // Makes the next starts, and watches, throw this error.
    std::optional<AudioPlatformError> failure;

private:
    BufferHandler m_onBuffer;
    StoppedHandler m_onStopped;
    DevicesChangedHandler m_onDevicesChanged;
    int m_startCount = 0;
    bool m_running = false;
    bool m_watching = false;
    std::optional<AudioDevice> m_startedDevice;
};

class FakeAudioDeviceList : public AudioDeviceList
{
public:
    [[nodiscard]] QList<AudioDeviceEntry> devices() const override { return entries; }

    QList<AudioDeviceEntry> entries;
};
