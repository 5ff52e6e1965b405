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
//
// A stream stays on the source it was opened on: the server is asked not to
// move it (PA_STREAM_DONT_MOVE), so that it ends the stream when the source
// goes instead of moving it to another (for a microphone, that other would
// be the default source, perhaps the speakers' monitor), and a move that
// happens anyway counts as the end of that source.
class PulseRecordStream
{
public:
    static constexpr std::chrono::milliseconds readInterval{20};

    // Answers how many frames the receiver still needs for its next chunk,
    // 0 when it cuts none: the stream is read when that chunk is due.
    using BufferHandler = std::function<qsizetype(const AudioBuffer &)>;
    enum class Ending {
        // The connection to the server ended (it stopped or restarted).
        serverGone,
        // The server stays, the source went (unplugged, its module unloaded).
        sourceGone,
    };
    using EndedHandler = std::function<void(Ending)>;
    // Sources came or went, or the server's defaults changed.
    using SourcesChangedHandler = std::function<void()>;

    struct Request
    {
        // A source name. Ignored when followDefaultSink is set; empty: no
        // stream, the connection only watches the sources (watchSources).
        QString source;
        // Records the monitor of the server's default sink, named
        // "<sink>.monitor", and moves to the new default sink's monitor when
        // the default changes. "@DEFAULT_MONITOR@" is no substitute: PipeWire's
        // PulseAudio server connects it to the default source, the microphone.
        bool followDefaultSink = false;
        // Tells of every source that comes or goes, and of every change of
        // the server's defaults, through onSourcesChanged.
        bool watchSources = false;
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
    // monitor could be opened instead); `onSourcesChanged` on that thread
    // too, until then.
    PulseRecordStream(const Request &request, BufferHandler onBuffer, EndedHandler onEnded = {},
                      SourcesChangedHandler onSourcesChanged = {});
    // Disconnects and waits for the thread: no handler runs after it.
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream &) = delete;
    PulseRecordStream &operator=(const PulseRecordStream &) = delete;

    struct Connection;

private:
    std::unique_ptr<Connection> m_connection;
};
