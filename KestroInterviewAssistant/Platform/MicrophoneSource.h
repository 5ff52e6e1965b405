#pragma once

#include "Models/AudioModels.h"
#include "Platform/AudioBuffer.h"

#include <functional>
#include <optional>

// The interviewer's microphone, in the device's own format, delivered on the
// source's own thread. A sink's monitor (what the speakers play) is never an
// input here: neither listed, nor the default, nor opened.
class MicrophoneSource
{
public:
    // Answers how many frames the receiver still needs for its next chunk
    // (0 when it cuts none), so that the source can read when it is due.
    using BufferHandler = std::function<qsizetype(const AudioBuffer &)>;
    enum class Ending {
        // The sound server went away.
        serverGone,
        // The device went (unplugged); the server stays. The capture is not
        // moved to another input.
        deviceGone,
    };
    // The capture (or the watch) ended by itself; called once, on the
    // source's thread.
    using StoppedHandler = std::function<void(Ending)>;
    // Inputs came or went, or the default input may have changed; on the
    // source's thread, any number of times until stop().
    using DevicesChangedHandler = std::function<void()>;

    MicrophoneSource() = default;
    virtual ~MicrophoneSource() = default;
    MicrophoneSource(const MicrophoneSource &) = delete;
    MicrophoneSource &operator=(const MicrophoneSource &) = delete;

    // The system's default input, or none when there is none (or the default
    // source is a sink's monitor, as the servers make it when the last
    // microphone goes).
    [[nodiscard]] virtual std::optional<AudioDevice> defaultDevice() = 0;
    // The input listed under that id now, or none (it was unplugged).
    [[nodiscard]] virtual std::optional<AudioDevice> inputWithId(const QString &id) = 0;
    // Opens the device in its preferred format and starts delivering. Throws
    // AudioPlatformError when the device cannot be opened; nothing runs then.
    virtual void start(const AudioDevice &device, BufferHandler onBuffer, StoppedHandler onStopped,
                       DevicesChangedHandler onDevicesChanged) = 0;
    // Records nothing and only tells when inputs come or go, for a capture
    // that waits for a microphone. Throws AudioPlatformError when the sound
    // server cannot be reached.
    virtual void watch(StoppedHandler onStopped, DevicesChangedHandler onDevicesChanged) = 0;
    // Ends delivery or the watch and waits for the delivering thread: once it
    // returns no handler runs any more. Safe when nothing runs.
    virtual void stop() = 0;
};
