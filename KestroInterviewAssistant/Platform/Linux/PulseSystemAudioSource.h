#pragma once

#include "Platform/SystemAudioSource.h"

#include <memory>

class PulseRecordStream;

// What the computer plays, read from the monitor of the sound server's
// default sink as mono float32, packet by packet. Follows the default sink
// when it changes (headphones plugged in during a call).
class PulseSystemAudioSource : public SystemAudioSource
{
public:
    // The packet asked of the server, about 21 ms at 48 kHz. Where the sink
    // runs with a shorter latency (the call's player asks for one) packets
    // come at its pace; a shorter request would make the sink itself run
    // faster for everyone.
    static constexpr int framesPerRead = 1024;

    PulseSystemAudioSource();
    ~PulseSystemAudioSource() override;

    void start(quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped) override;
    void stop() override;
    void probe() override;

private:
    std::unique_ptr<PulseRecordStream> m_stream;
};
