#include "Platform/Linux/ChunkReadSchedule.h"

#include <QtTest>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;
using Clock = ChunkReadSchedule::Clock;

namespace {

// A stream as a sound server sends it: packets of a steady size (or sizes
// taken in turn), each there once its last frame was recorded, plus a little
// jitter; its receiver cuts 80 ms chunks.
struct SimulatedStream
{
    quint32 rate = 48000;
    std::vector<qint64> packetSizes;
    Clock::duration phase{};
    Clock::duration jitter{};
    // Packets stop coming for a while (a source that went quiet).
    Clock::duration silentFrom = Clock::duration::max();
    Clock::duration silentFor{};

    qint64 chunk() const { return static_cast<qint64>(rate) * 80 / 1000; }
};

struct Packet
{
    qint64 endFrame;
    Clock::time_point arrival;
};

std::vector<Packet> packetsOf(const SimulatedStream &stream, Clock::time_point start, Clock::duration length)
{
    std::vector<Packet> packets;
    qint64 frames = 0;
    Clock::time_point last = start;
    for (size_t i = 0;; ++i) {
        frames += stream.packetSizes[i % stream.packetSizes.size()];
        const auto recorded = std::chrono::nanoseconds(frames * 1'000'000'000 / stream.rate);
        // Deterministic jitter, never reordering packets.
        const auto jitter = stream.jitter * static_cast<qint64>((i * 7919) % 11) / 10;
        Clock::time_point arrival = start + stream.phase + recorded + jitter;
        if (recorded >= stream.silentFrom && recorded < stream.silentFrom + stream.silentFor) {
            arrival = std::max(arrival, start + stream.phase + stream.silentFrom + stream.silentFor);
        }
        arrival = std::max(arrival, last);
        if (arrival > start + length) {
            return packets;
        }
        packets.push_back({frames, arrival});
        last = arrival;
    }
}

struct Outcome
{
    // How long after the packet that completed each chunk the read came.
    std::vector<Clock::duration> lateness;
    // The clock's wake-ups while the stream sent nothing.
    int wakeUpsWhileSilent = 0;
};

struct Run
{
    std::vector<Outcome> streams;
    int wakeUps = 0;
};

// The audio thread's clock over these streams: it wakes when the first of
// them is due and reads every one, each handing on all the packets there.
Run run(const std::vector<SimulatedStream> &streams, Clock::duration length)
{
    const Clock::time_point start{};
    struct State
    {
        std::vector<Packet> packets;
        size_t nextPacket = 0;
        qint64 delivered = 0;
        qint64 chunksDone = 0;
        std::optional<Clock::time_point> due;
        ChunkReadSchedule schedule{48000};
    };
    std::vector<State> states(streams.size());
    Run result;
    std::vector<Outcome> &outcomes = result.streams;
    outcomes.resize(streams.size());
    for (size_t s = 0; s < streams.size(); ++s) {
        states[s].packets = packetsOf(streams[s], start, length);
        states[s].schedule = ChunkReadSchedule(streams[s].rate);
        states[s].due = start;
    }
    Clock::time_point now = start;
    while (now < start + length) {
        Clock::time_point wake = now + 100ms;
        for (const State &state : states) {
            if (state.due) {
                wake = std::min(wake, *state.due);
            }
        }
        now = std::max(wake, now);
        ++result.wakeUps;
        for (size_t s = 0; s < streams.size(); ++s) {
            State &state = states[s];
            const SimulatedStream &stream = streams[s];
            const auto since = now - start - stream.phase;
            if (since >= stream.silentFrom && since < stream.silentFrom + stream.silentFor) {
                ++outcomes[s].wakeUpsWhileSilent;
            }
            qint64 largest = 0;
            while (state.nextPacket < state.packets.size() &&
                   state.packets[state.nextPacket].arrival <= now) {
                const Packet &packet = state.packets[state.nextPacket];
                const qint64 previousEnd =
                    state.nextPacket > 0 ? state.packets[state.nextPacket - 1].endFrame : 0;
                largest = std::max(largest, packet.endFrame - previousEnd);
                state.delivered = packet.endFrame;
                while ((state.chunksDone + 1) * stream.chunk() <= state.delivered) {
                    ++state.chunksDone;
                    outcomes[s].lateness.push_back(now - packet.arrival);
                }
                ++state.nextPacket;
            }
            const qint64 missing = stream.chunk() - state.delivered % stream.chunk();
            state.due = state.schedule.next(now, state.delivered, missing, largest);
        }
    }
    return result;
}

double inMs(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

Clock::duration worst(const Outcome &outcome)
{
    return *std::max_element(outcome.lateness.begin(), outcome.lateness.end());
}

} // namespace

Q_DECLARE_METATYPE(SimulatedStream)

class TestChunkReadSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachChunkIsReadAsItsLastPacketComes_data();
    void eachChunkIsReadAsItsLastPacketComes();
    void aQuietSourceIsLookedAtLessAndLessOften();
    void aStreamThatCutsNoChunksIsNotDue();
};

void TestChunkReadSchedule::eachChunkIsReadAsItsLastPacketComes_data()
{
    QTest::addColumn<SimulatedStream>("system");
    QTest::addColumn<SimulatedStream>("microphone");
    QTest::addColumn<int>("allowedMs");

    // Packets of 21.3 and 20 ms as PipeWire sends them: a chunk is four of
    // the microphone's, three and three quarters of the system audio's.
    QTest::newRow("20 ms packets, aligned and not")
        << SimulatedStream{48000, {1024}, 3ms} << SimulatedStream{44100, {882}, 11ms} << 1;
    // PulseAudio with short-latency players: 5 ms, and pieces of 1.25 ms
    // of uneven sizes, where a second look may be needed.
    QTest::newRow("5 ms and uneven 1.25 ms packets")
        << SimulatedStream{48000, {240}, 1ms} << SimulatedStream{44100, {55, 56, 54, 56}, 0ms} << 2;
    QTest::newRow("10 ms packets") << SimulatedStream{48000, {480}, 7ms} << SimulatedStream{44100, {441}, 2ms}
                                   << 1;
    // Late by up to 3 ms now and then: a short second look.
    QTest::newRow("20 ms packets with jitter")
        << SimulatedStream{48000, {1024}, 3ms, 3ms} << SimulatedStream{44100, {882}, 11ms, 3ms} << 4;
}

void TestChunkReadSchedule::eachChunkIsReadAsItsLastPacketComes()
{
    QFETCH(SimulatedStream, system);
    QFETCH(SimulatedStream, microphone);
    QFETCH(int, allowedMs);

    const Run result = run({system, microphone}, 60s);
    const std::vector<Outcome> &outcomes = result.streams;
    for (const Outcome &outcome : outcomes) {
        QVERIFY(outcome.lateness.size() >= 740);
        // Its read comes within the margin of the packet that completes the
        // chunk for all but a few chunks while the clock finds the packets'
        // pace (another whole packet later would be 20 ms).
        std::vector<Clock::duration> lateness = outcome.lateness;
        std::sort(lateness.begin(), lateness.end());
        const Clock::duration p99 = lateness[lateness.size() * 99 / 100];
        QVERIFY2(p99 <= std::chrono::milliseconds(allowedMs) + 100us,
                 qPrintable(QStringLiteral("p99 %1 ms after its packet").arg(inMs(p99))));
        QVERIFY2(lateness.back() <= 6ms,
                 qPrintable(QStringLiteral("%1 ms after its packet").arg(inMs(lateness.back()))));
    }
    const auto chunks = static_cast<int>(outcomes[0].lateness.size() + outcomes[1].lateness.size());
    // And it wakes about once per chunk of either stream.
    QVERIFY2(result.wakeUps <= chunks * 3 / 2,
             qPrintable(QStringLiteral("%1 wake-ups for %2 chunks").arg(result.wakeUps).arg(chunks)));
}

void TestChunkReadSchedule::aQuietSourceIsLookedAtLessAndLessOften()
{
    SimulatedStream microphone{48000, {960}, 0ms};
    microphone.silentFrom = 10s;
    microphone.silentFor = 5s;
    const Outcome outcome = run({microphone}, 30s).streams.front();
    // 5 s without packets: a few quick looks, then one every 100 ms.
    QVERIFY2(outcome.wakeUpsWhileSilent <= 60, qPrintable(QString::number(outcome.wakeUpsWhileSilent)));
    // Every chunk once it played again, the first one at most a look late.
    QVERIFY(outcome.lateness.size() >= 370);
    QVERIFY(worst(outcome) <= ChunkReadSchedule::maxLateStep);
    QVERIFY(outcome.lateness.back() <= 1ms + 100us);
}

void TestChunkReadSchedule::aStreamThatCutsNoChunksIsNotDue()
{
    ChunkReadSchedule schedule(48000);
    QVERIFY(!schedule.next(Clock::time_point{}, 960, 0, 960));
    QVERIFY(schedule.next(Clock::time_point{}, 960, 2880, 960));
    QVERIFY(!ChunkReadSchedule(0).next(Clock::time_point{}, 0, 3840, 0));
}

QTEST_GUILESS_MAIN(TestChunkReadSchedule)
#include "tst_chunkreadschedule.moc"
