#pragma once

#include "Models/AudioModels.h"
#include "Platform/AudioBuffer.h"

#include <functional>
#include <optional>

// The interviewer's microphone, in the device's own format, delivered on the
// source's own thread.
class MicrophoneSource
{
public:
    // Answers how many frames the receiver still needs for its next chunk
    // (0 when it cuts none), so that the source can read when it is due.
    using BufferHandler = std::function<qsizetype(const AudioBuffer &)>;
    // The capture ended by itself (the sound server went away or the device
    // was unplugged); called once, on the source's thread.
    using StoppedHandler = std::function<void()>;

    MicrophoneSource() = default;
    virtual ~MicrophoneSource() = default;
    MicrophoneSource(const MicrophoneSource &) = delete;
    MicrophoneSource &operator=(const MicrophoneSource &) = delete;

    // The system's default input, or none when there is no input at all.
    [[nodiscard]] virtual std::optional<AudioDevice> defaultDevice() = 0;
    // The input listed under that id now, or none (it was unplugged).
    [[nodiscard]] virtual std::optional<AudioDevice> inputWithId(const QString &id) = 0;
    // Opens the device in its preferred format and starts delivering. Throws
    // AudioPlatformError when the device cannot be opened; nothing runs then.
    virtual void start(const AudioDevice &device, BufferHandler onBuffer, StoppedHandler onStopped) = 0;
    // Ends delivery and waits for the delivering thread: once it returns no
    // handler runs any more. Safe when nothing runs.
    virtual void stop() = 0;
};
