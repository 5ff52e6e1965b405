#pragma once

#include "Platform/MicrophoneSource.h"

#include <memory>

class PulseRecordStream;

// The microphone: the input chosen from Qt Multimedia's list (its id is the
// sound server's source name), read in float at the input's own rate and
// channel count, packet by packet, on a connection whose thread is named the
// application identifier followed by ".mic-raw". The default input is the
// sound server's default source, looked up by name: Qt marks none as
// default.
class PulseMicrophoneSource : public MicrophoneSource
{
public:
    // The packet asked of the source: 10 ms. The capture cuts 80 ms chunks,
    // and a chunk's first sample waits for its last one's packet.
    static constexpr int packetMilliseconds = 10;

    PulseMicrophoneSource();
    ~PulseMicrophoneSource() override;

    [[nodiscard]] std::optional<AudioDevice> defaultDevice() override;
    [[nodiscard]] std::optional<AudioDevice> inputWithId(const QString &id) override;
    void start(const AudioDevice &device, BufferHandler onBuffer, StoppedHandler onStopped) override;
    void stop() override;

private:
    std::unique_ptr<PulseRecordStream> m_stream;
};
