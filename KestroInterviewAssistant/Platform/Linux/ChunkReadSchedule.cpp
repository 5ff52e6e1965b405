#include "Platform/Linux/ChunkReadSchedule.h"

#include <algorithm>

ChunkReadSchedule::Clock::duration ChunkReadSchedule::durationOf(qint64 frames) const
{
    // In two steps, so that days of frames do not overflow.
    const qint64 seconds = frames / m_sampleRate;
    const qint64 rest = frames % m_sampleRate;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest * 1'000'000'000 / m_sampleRate));
}

std::optional<ChunkReadSchedule::Clock::time_point>
ChunkReadSchedule::next(Clock::time_point tick, qint64 read, qint64 missing, qint64 largestPacket)
{
    if (m_sampleRate == 0) {
        return std::nullopt;
    }
    const bool late = m_lateStep.count() > 0;
    if (largestPacket > 0) {
        m_packetFrames = largestPacket;
        const Clock::time_point latest = tick - durationOf(read);
        if (!m_latest || late) {
            m_latest = latest;
            m_earliest = latest - durationOf(m_packetFrames);
        } else {
            m_latest = std::min(*m_latest, latest);
        }
    }
    if (m_latest) {
        // The packet after the frames read is not there yet.
        m_earliest = std::max(m_earliest, tick - durationOf(read + m_packetFrames));
        if (m_earliest > *m_latest) {
            m_earliest = *m_latest - durationOf(m_packetFrames);
        }
    }
    if (missing < 1) {
        m_chunkEnd = -1;
        m_lateStep = {};
        return std::nullopt;
    }
    const qint64 end = read + missing;
    const bool sameChunk = end == m_chunkEnd;
    if (sameChunk && tick >= m_chunkDue && largestPacket == 0) {
        m_lateStep = std::min<std::chrono::microseconds>(
            std::max<std::chrono::microseconds>(2 * m_lateStep, firstLateStep), maxLateStep);
        return tick + m_lateStep;
    }
    m_lateStep = {};
    if (!m_latest) {
        m_chunkEnd = end;
        m_chunkDue = tick + durationOf(missing) + margin;
        return m_chunkDue;
    }
    if (!sameChunk) {
        m_earliest -= ease;
    }
    // The packet that brings the chunk's last frame: as many whole packets
    // after the last one as it takes.
    const qint64 packets = (missing + m_packetFrames - 1) / m_packetFrames;
    const Clock::duration place = durationOf(read + packets * m_packetFrames);
    m_chunkEnd = end;
    m_chunkDue = std::max(*m_latest + place, tick) + margin;
    const Clock::time_point halfway = m_earliest + (*m_latest - m_earliest) / 2 + place + margin;
    if (*m_latest - m_earliest > margin && halfway > tick) {
        return halfway;
    }
    return m_chunkDue;
}
