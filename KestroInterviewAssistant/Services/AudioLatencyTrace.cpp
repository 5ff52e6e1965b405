#include "Services/AudioLatencyTrace.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace AudioLatencyTrace {

namespace {

// The trace file, or -1 while tracing is off.
int traceFile()
{
    static const int file = [] {
        const QByteArray path = qgetenv("KESTRO_AUDIO_TRACE");
        if (path.isEmpty()) {
            return -1;
        }
        return ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    }();
    return file;
}

struct Pending
{
    bool active = false;
    Source source = Source::system;
    qint64 arrival = 0;
    qint64 ready = 0;
    qint64 published = 0;
};

// Main thread only.
Pending s_pending;
std::array<quint64, 2> s_frames{};

} // namespace

bool enabled()
{
    return traceFile() >= 0;
}

qint64 now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Chunk::Chunk(Source source, qint64 arrival, qint64 ready)
{
    if (enabled()) {
        s_pending = Pending{true, source, arrival, ready, now()};
    }
}

Chunk::~Chunk()
{
    s_pending.active = false;
}

void frameWritten(quint8 streamFlag, qsizetype bytes)
{
    if (!enabled()) {
        return;
    }
    const qint64 written = now();
    const quint64 sequence = ++s_frames.at(std::min<size_t>(streamFlag, 1));
    // stream, its frame number, size, then the source and its times (or a
    // dash for a frame that came from no traced chunk).
    std::array<char, 160> line{};
    int length = 0;
    if (s_pending.active) {
        length = std::snprintf(
            line.data(), line.size(), "frame %u %llu %lld %s %lld %lld %lld %lld\n",
            static_cast<unsigned>(streamFlag), static_cast<unsigned long long>(sequence),
            static_cast<long long>(bytes), s_pending.source == Source::microphone ? "microphone" : "system",
            static_cast<long long>(s_pending.arrival), static_cast<long long>(s_pending.ready),
            static_cast<long long>(s_pending.published), static_cast<long long>(written));
        s_pending.active = false;
    } else {
        length = std::snprintf(line.data(), line.size(), "frame %u %llu %lld - 0 0 0 %lld\n",
                               static_cast<unsigned>(streamFlag), static_cast<unsigned long long>(sequence),
                               static_cast<long long>(bytes), static_cast<long long>(written));
    }
    if (length > 0) {
        (void)!::write(traceFile(), line.data(),
                       static_cast<size_t>(std::min(length, static_cast<int>(line.size()) - 1)));
    }
}

void SampleArrivals::arrived(qsizetype count, qint64 at, quint32 sampleRate)
{
    if (count > 0) {
        m_blocks.push_back(Block{count, at, sampleRate > 0 ? 1e9 / sampleRate : 0.0});
    }
}

qint64 SampleArrivals::oldest() const
{
    if (m_blocks.empty()) {
        return 0;
    }
    const Block &block = m_blocks.front();
    return block.at - static_cast<qint64>(static_cast<double>(block.remaining - 1) * block.period);
}

void SampleArrivals::taken(qsizetype count)
{
    while (count > 0 && !m_blocks.empty()) {
        Block &block = m_blocks.front();
        const qsizetype used = std::min(count, block.remaining);
        block.remaining -= used;
        count -= used;
        if (block.remaining == 0) {
            m_blocks.pop_front();
        }
    }
}

} // namespace AudioLatencyTrace
