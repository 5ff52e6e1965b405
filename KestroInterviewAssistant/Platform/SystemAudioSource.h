#pragma once

#include "Platform/AudioBuffer.h"

#include <functional>

// What the computer plays (the call, and so the candidate's voice), as
// interleaved 32-bit float buffers delivered on the source's own thread.
class SystemAudioSource
{
public:
    // Answers how many frames the receiver still needs for its next chunk
    // (0 when it cuts none), so that the source can read when it is due.
    using BufferHandler = std::function<qsizetype(const AudioBuffer &)>;
    // The capture ended by itself (the sound server went away or a read
    // failed); called once, on the source's thread.
    using StoppedHandler = std::function<void()>;

    SystemAudioSource() = default;
    virtual ~SystemAudioSource() = default;
    SystemAudioSource(const SystemAudioSource &) = delete;
    SystemAudioSource &operator=(const SystemAudioSource &) = delete;

    // Opens the capture at the given rate and starts delivering. Throws
    // AudioPlatformError when it cannot be opened; nothing runs then.
    virtual void start(quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped) = 0;
    // Ends delivery and waits for the delivering thread: once it returns no
    // handler runs any more. Safe when nothing runs.
    virtual void stop() = 0;
    // Opens the capture once and closes it again; throws AudioPlatformError
    // when that is refused.
    virtual void probe() = 0;
};
