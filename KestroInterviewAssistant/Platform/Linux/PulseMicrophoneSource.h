#pragma once

#include "Platform/MicrophoneSource.h"

#include <memory>

class PulseRecordStream;

// The microphone: the input chosen from Qt Multimedia's list (its id is the
// sound server's source name), read in float at the input's own rate and
// channel count, on the audio thread of PulseRecordStream. The default input is the
// sound server's default source, looked up by name: Qt marks none as
// default.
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
    void start(const AudioDevice &device, BufferHandler onBuffer, StoppedHandler onStopped) override;
    void stop() override;

private:
    std::unique_ptr<PulseRecordStream> m_stream;
};
