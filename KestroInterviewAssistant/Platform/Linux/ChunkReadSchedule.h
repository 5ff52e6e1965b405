#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

// When to read a record stream next whose receiver cuts chunks: as soon as
// the packet that brings the next chunk's last frame is there. The server
// sends packets of a steady size at the pace of the audio, so each frame is
// there a fixed time after the stream's start, by its place in the stream.
// Every read narrows that time down: the frames it brought were there by
// then, the packet after them was not yet. The next chunk is read once its
// packet is there at the latest; while the two bounds lie apart, first
// halfway between them, which halves that distance. A read that finds nothing
// when its packet was due at the latest looks again soon, then less and less
// often (a source that went quiet sends nothing until it plays again), and
// the bounds start anew with the next packet. The lower bound eases a little
// with every chunk, so that the bounds follow a sound card whose clock runs
// a little faster or slower than this one.
class ChunkReadSchedule
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds margin{1};
    static constexpr std::chrono::microseconds ease{100};
    static constexpr std::chrono::milliseconds firstLateStep{2};
    static constexpr std::chrono::milliseconds maxLateStep{100};

    explicit ChunkReadSchedule(quint32 sampleRate)
        : m_sampleRate(sampleRate)
    {}

    // After a read at `tick`: `read` frames the stream brought in all so
    // far, `missing` still needed for the receiver's next chunk (0: it cuts
    // none, and nothing is due), `largestPacket` the frames of the largest
    // packet of this read (0: it brought none).
    std::optional<Clock::time_point> next(Clock::time_point tick, qint64 read, qint64 missing,
                                          qint64 largestPacket);

private:
    [[nodiscard]] Clock::duration durationOf(qint64 frames) const;

    quint32 m_sampleRate;
    qint64 m_packetFrames = 0;
    // When the stream's first frame was there, at the latest and at the
    // earliest (unknown until the first packet).
    std::optional<Clock::time_point> m_latest;
    Clock::time_point m_earliest;
    // The frame that ends the chunk waited for, and the time its packet is
    // there at the latest.
    qint64 m_chunkEnd = -1;
    Clock::time_point m_chunkDue;
    std::chrono::microseconds m_lateStep{0};
};
