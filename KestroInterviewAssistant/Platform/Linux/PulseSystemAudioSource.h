#pragma once

#include "Platform/SystemAudioSource.h"

#include <atomic>
#include <thread>

struct pa_simple;

// What the computer plays, read from the monitor of the sound server's
// default sink (PulseAudio, or PipeWire's PulseAudio server) as mono float32,
// on a reader thread of its own.
class PulseSystemAudioSource : public SystemAudioSource
{
public:
    // Frames per read: about 21 ms at 48 kHz.
    static constexpr int framesPerRead = 1024;

    PulseSystemAudioSource() = default;
    ~PulseSystemAudioSource() override;

    void start(quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped) override;
    void stop() override;
    void probe() override;

private:
    void readLoop(pa_simple *stream, quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped);

    std::thread m_reader;
    std::atomic<bool> m_stop{false};
};
