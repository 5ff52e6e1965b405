#pragma once

#include "Platform/AudioBuffer.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// One record stream from a source of the sound server (PulseAudio, or
// PipeWire's PulseAudio server) in 32-bit float, on a connection of its own.
// Every stream is read on one thread, "kestro-audio": a stream whose
// receiver cuts chunks when its next chunk is due, any other every
// readInterval; the packets that came meanwhile are handed on from there in
// one wake-up for all streams.
class PulseRecordStream
{
public:
    static constexpr std::chrono::milliseconds readInterval{20};

    // Answers how many frames the receiver still needs for its next chunk,
    // 0 when it cuts none: the stream is read when that chunk is due.
    using BufferHandler = std::function<qsizetype(const AudioBuffer &)>;
    using EndedHandler = std::function<void()>;

    struct Request
    {
        // A source name. Ignored when followDefaultSink is set.
        QString source;
        // Records the monitor of the server's default sink, named
        // "<sink>.monitor", and moves to the new default sink's monitor when
        // the default changes. "@DEFAULT_MONITOR@" is no substitute: PipeWire's
        // PulseAudio server connects it to the default source, the microphone.
        bool followDefaultSink = false;
        quint32 sampleRate = 48000;
        int channels = 1;
        // The packet size asked for; the source may send smaller ones.
        int fragmentFrames = 1024;
        // What the stream is called in the sound server's lists.
        QString streamName;
    };

    // Connects and starts delivering; throws AudioPlatformError when the
    // server or the source refuses, and nothing runs then. `onEnded` runs
    // once, on the stream's thread, when the server goes away or the source
    // ends the stream (and, when following the default sink, no other
    // monitor could be opened instead).
    PulseRecordStream(const Request &request, BufferHandler onBuffer, EndedHandler onEnded = {});
    // Disconnects and waits for the thread: no handler runs after it.
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream &) = delete;
    PulseRecordStream &operator=(const PulseRecordStream &) = delete;

    struct Connection;

private:
    std::unique_ptr<Connection> m_connection;
};
