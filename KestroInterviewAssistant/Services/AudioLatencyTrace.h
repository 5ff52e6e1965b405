#pragma once

#include <QtGlobal>

#include <deque>

// A timing trace of the audio frames for the program benchmark: for every
// binary frame the socket takes, when the oldest sample in it reached the
// capture service and when the frame was written. Off unless the environment
// variable KESTRO_AUDIO_TRACE names a file when the program starts; then one
// line per frame goes there. It holds times (CLOCK_MONOTONIC, comparable
// between processes of one machine), sizes and stream numbers only, never
// audio or anything else a frame carries.
namespace AudioLatencyTrace {

// Decided once, at the first call.
[[nodiscard]] bool enabled();
// CLOCK_MONOTONIC in nanoseconds.
[[nodiscard]] qint64 now();

enum class Source : quint8 { microphone, system };

// While one lives on the main thread, the binary frame written to the socket
// is this chunk: its oldest sample arrived at `arrival`, the chunk was cut at
// `ready`. Chunks are published and written in one call, so a chunk whose
// frame is dropped on the way leaves no line. Does nothing while tracing is
// off.
class Chunk
{
public:
    Chunk(Source source, qint64 arrival, qint64 ready);
    ~Chunk();
    Chunk(const Chunk &) = delete;
    Chunk &operator=(const Chunk &) = delete;
};

// The socket took a binary frame of that stream (the stream byte), `bytes`
// long; main thread. Numbers the frames of each stream from 1.
void frameWritten(quint8 streamFlag, qsizetype bytes);

// When the samples still waiting in a first-in first-out buffer were
// captured, by the packets they came in: a packet that arrived at `at` with
// `count` samples at `sampleRate` holds its last sample from `at` and each
// earlier one a sample's duration before the next, so the figure does not
// depend on the sound server's packet size. A rate of 0 takes every sample
// of the packet as captured at its arrival.
class SampleArrivals
{
public:
    void arrived(qsizetype count, qint64 at, quint32 sampleRate = 0);
    // The oldest waiting sample's capture time; 0 when none waits.
    [[nodiscard]] qint64 oldest() const;
    // The oldest count samples left the buffer.
    void taken(qsizetype count);
    void clear() { m_blocks.clear(); }

private:
    struct Block
    {
        qsizetype remaining = 0;
        qint64 at = 0;
        // Nanoseconds per sample.
        double period = 0;
    };
    std::deque<Block> m_blocks;
};

} // namespace AudioLatencyTrace
