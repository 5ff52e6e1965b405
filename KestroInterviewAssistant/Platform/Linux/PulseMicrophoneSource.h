#pragma once

#include "Platform/MicrophoneSource.h"

#include <memory>

class PulseRecordStream;

// The microphone: a source of the sound server chosen by its name (the id
// the audio page lists), read in float at the source's own rate and channel
// count, on the audio thread of PulseRecordStream. The default input is the
// server's default source unless that is a sink's monitor. The stream stays on
// its source and watches the server's sources, so that an unplugged
// microphone is noticed and one plugged in heard of.
class PulseMicrophoneSource : public MicrophoneSource
{
public:
    // The packet asked of the source: 20 ms, a quarter of a chunk and one
    // tick of the audio thread's clock. Shorter packets would make the
    // source, and every sink it shares a clock with, wake more often for
    // everyone.
    static constexpr int packetMilliseconds = 20;

    PulseMicrophoneSource();
    ~PulseMicrophoneSource() override;

    [[nodiscard]] std::optional<AudioDevice> defaultDevice() override;
    [[nodiscard]] std::optional<AudioDevice> inputWithId(const QString &id) override;
    void start(const AudioDevice &device, BufferHandler onBuffer, StoppedHandler onStopped,
               DevicesChangedHandler onDevicesChanged) override;
    void watch(StoppedHandler onStopped, DevicesChangedHandler onDevicesChanged) override;
    void stop() override;

private:
    std::unique_ptr<PulseRecordStream> m_stream;
};
