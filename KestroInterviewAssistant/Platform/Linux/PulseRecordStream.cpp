#include "Platform/Linux/PulseRecordStream.h"

#include "Platform/Linux/ChunkReadSchedule.h"

#include "Utilities/AppIdentity.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcPulse, "kestro.audio.pulse")

namespace {

// One thread, "kestro-audio", that reads every record stream on one clock:
// each tick runs the main loops of all of them without waiting, so that the
// packets of both streams that came meanwhile are handled in one wake-up
// instead of one each (the sinks send every 5 ms when a player asks for a
// short latency). Streams cut into chunks are read when their next chunk is
// due (its last packet waits for no tick, and the thread wakes once per
// chunk); the others every readInterval. Loops are added once their stream
// is open and removed before it is closed; the thread holds the lock while it
// runs them.
class PulseClock
{
public:
    static PulseClock &instance()
    {
        static PulseClock clock;
        return clock;
    }

    using Clock = std::chrono::steady_clock;
    // `read` runs after each run of the loop, on the clock's thread, with
    // the time of the tick; it answers when the stream wants the next read
    // at the latest, if sooner than a tick.
    void add(pa_mainloop *loop, std::function<std::optional<Clock::time_point>(Clock::time_point)> read)
    {
        const std::lock_guard lock(m_mutex);
        m_loops.push_back(Entry{loop, std::move(read)});
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
        }
        m_changed.notify_all();
    }

    // Once it returns the loop is not run any more.
    void remove(pa_mainloop *loop)
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_loops, [loop](const Entry &entry) { return entry.loop == loop; });
    }

    ~PulseClock()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    PulseClock() = default;

    // The longest wait for streams that are all cut into chunks.
    static constexpr std::chrono::milliseconds maxGap{100};

    void run()
    {
        prctl(PR_SET_NAME, "kestro-audio", 0, 0, 0);
        std::unique_lock lock(m_mutex);
        auto next = Clock::now();
        std::optional<Clock::time_point> due;
        bool unchunked = true;
        while (!m_quit) {
            if (m_loops.empty()) {
                m_changed.wait(lock, [this] { return m_quit || !m_loops.empty(); });
                next = Clock::now();
                due.reset();
                continue;
            }
            // Streams cut into chunks are read when their next chunk is
            // due, the others every readInterval. After a stall the next tick
            // reads everything that waits at once; the clock does not run
            // ahead to catch up.
            const Clock::time_point target =
                unchunked
                    ? std::min(next + PulseRecordStream::readInterval, due.value_or(Clock::time_point::max()))
                    : std::min(due.value_or(Clock::time_point::max()), Clock::now() + maxGap);
            next = std::max(target, Clock::now());
            m_changed.wait_until(lock, next, [this] { return m_quit; });
            due.reset();
            unchunked = false;
            for (const Entry &entry : m_loops) {
                while (pa_mainloop_iterate(entry.loop, 0, nullptr) > 0) {
                }
                if (const std::optional<Clock::time_point> wanted = entry.read(Clock::now())) {
                    due = std::min(*wanted, due.value_or(*wanted));
                } else {
                    unchunked = true;
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    struct Entry
    {
        pa_mainloop *loop;
        std::function<std::optional<Clock::time_point>(Clock::time_point)> read;
    };
    std::vector<Entry> m_loops;
    std::thread m_thread;
    bool m_quit = false;
};

} // namespace

// Opened and closed on the caller's thread, and in between touched only on
// the clock's thread, which runs its loop and so its callbacks.
struct PulseRecordStream::Connection
{
    pa_mainloop *loop = nullptr;
    bool clocked = false;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    Request request;
    // The source recorded now; the monitor of the default sink when
    // following it.
    QString source;
    // Reopenings in a row that failed before the stream got ready.
    int failedReopens = 0;
    // What the receiver last said it needs for its next chunk.
    qsizetype framesMissing = 0;
    // Frames the stream brought so far (holes too), and when the receiver's
    // next chunk is due.
    qint64 framesRead = 0;
    ChunkReadSchedule schedule{0};
    // The channels recorded: the request's, or the monitor's own (mixed
    // down here, the same on every server: PipeWire's own down-mix of a
    // stereo monitor is 3 dB louder than PulseAudio's).
    int channels = 1;
    std::optional<pa_channel_map> channelMap;
    AudioFormat format;
    BufferHandler onBuffer;
    EndedHandler onEnded;
    SourcesChangedHandler onSourcesChanged;
    // Where a packet that is not float-aligned is copied to.
    std::vector<float> aligned;
    bool running = false;
    bool ended = false;
    // The monitor stream was moved by the server after all: it goes back to
    // the default sink's monitor.
    bool moved = false;

    ~Connection() { close(); }

    [[noreturn]] void fail(int error)
    {
        const int code = error != 0 ? error : PA_ERR_UNKNOWN;
        close();
        throw AudioPlatformError(QStringLiteral("PulseAudio"), code, QString::fromUtf8(pa_strerror(code)));
    }

    static constexpr int maxFailedReopens = 3;
    // How often a connection without a stream looks at the server's events.
    static constexpr std::chrono::milliseconds watchInterval{100};

    void open(const Request &given)
    {
        request = given;
        schedule = ChunkReadSchedule(request.sampleRate);
        source = request.source;
        channels = request.channels;
        format = AudioFormat{.sampleRate = request.sampleRate,
                             .channels = request.channels,
                             .bitsPerSample = 32,
                             .isFloat = true};
        loop = pa_mainloop_new();
        if (loop == nullptr) {
            fail(PA_ERR_INTERNAL);
        }
        const QByteArray app = AppIdentity::id().toUtf8();
        context = pa_context_new(pa_mainloop_get_api(loop), app.constData());
        if (context == nullptr) {
            fail(PA_ERR_INTERNAL);
        }
        pa_context_set_state_callback(context, &Connection::contextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            fail(pa_context_errno(context));
        }

        // Connecting and opening run the loop here, blocking, until ready.
        int error = waitForContext();
        if (error == 0 && request.followDefaultSink) {
            error = resolveDefaultMonitor();
        }
        if (error == 0 && (request.followDefaultSink || request.watchSources)) {
            error = subscribe();
        }
        if (error == 0 && hasStream()) {
            error = openStream();
        }
        running = error == 0;
        if (error != 0) {
            fail(error);
        }
        PulseClock::instance().add(loop, [this](PulseClock::Clock::time_point now) { return readAll(now); });
        clocked = true;
    }

    // Before the clock runs the loop: runs it until `ready`, or returns the
    // connection's error once `good` no longer holds.
    template <typename Ready, typename Good>
    int waitUntil(Ready ready, Good good)
    {
        for (;;) {
            if (ready()) {
                return 0;
            }
            if (!good()) {
                return pa_context_errno(context);
            }
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) {
                return PA_ERR_CONNECTIONTERMINATED;
            }
        }
    }

    // A stream to record; without one the connection only watches.
    [[nodiscard]] bool hasStream() const { return request.followDefaultSink || !request.source.isEmpty(); }

    // While opening: the server's events, which tell of a new default sink
    // and of sources that come and go.
    int subscribe()
    {
        pa_context_set_subscribe_callback(context, &Connection::serverEvent, this);
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SERVER | (request.watchSources ? PA_SUBSCRIPTION_MASK_SOURCE : 0));
        bool done = false;
        pa_operation *op = pa_context_subscribe(
            context, mask, [](pa_context *, int, void *userdata) { *static_cast<bool *>(userdata) = true; },
            &done);
        return finish(op, done);
    }

    int waitForContext()
    {
        return waitUntil([this] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
                         [this] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); });
    }

    // While opening: runs the loop until the operation's reply has set
    // `done`. The reply lives on the caller's stack: an operation that did
    // not finish is cancelled, so that it never calls back.
    int finish(pa_operation *op, const bool &done)
    {
        if (op == nullptr) {
            return pa_context_errno(context);
        }
        const int error = waitUntil([&done] { return done; },
                                    [this] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); });
        if (!done) {
            pa_operation_cancel(op);
        }
        pa_operation_unref(op);
        return error;
    }

    // While opening: the default sink's monitor into `source`.
    int resolveDefaultMonitor()
    {
        struct Reply
        {
            Connection *self;
            std::optional<QString> sink;
            bool done = false;
        } reply{this, std::nullopt};
        pa_operation *op = pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *userdata) {
                auto *r = static_cast<Reply *>(userdata);
                if (info != nullptr && info->default_sink_name != nullptr) {
                    r->sink = QString::fromUtf8(info->default_sink_name);
                }
                r->done = true;
            },
            &reply);
        if (const int error = finish(op, reply.done); error != 0) {
            return error;
        }
        if (!reply.sink || reply.sink->isEmpty()) {
            return PA_ERR_NOENTITY;
        }
        source = monitorOf(*reply.sink);
        return resolveChannels();
    }

    struct SourceReply
    {
        Connection *self;
        std::optional<pa_channel_map> map;
        bool done = false;
    };

    static void sourceInfoReply(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        auto *r = static_cast<SourceReply *>(userdata);
        if (info != nullptr && eol == 0) {
            r->map = info->channel_map;
        } else {
            r->done = true;
        }
    }

    // While opening: the channels of `source`.
    int resolveChannels()
    {
        SourceReply reply{this, std::nullopt};
        const QByteArray name = source.toUtf8();
        pa_operation *op =
            pa_context_get_source_info_by_name(context, name.constData(), &sourceInfoReply, &reply);
        if (const int error = finish(op, reply.done); error != 0) {
            return error;
        }
        if (!reply.map || reply.map->channels < 1) {
            return PA_ERR_NOENTITY;
        }
        setChannels(*reply.map);
        return 0;
    }

    void setChannels(const pa_channel_map &map)
    {
        channelMap = map;
        channels = map.channels;
        format.channels = channels;
    }

    static QString monitorOf(const QString &sink) { return sink + QStringLiteral(".monitor"); }

    // A new stream on `source`, connecting.
    int connectStream()
    {
        if (channels < 1 || channels > static_cast<int>(PA_CHANNELS_MAX) || request.sampleRate == 0) {
            return PA_ERR_INVALID;
        }
        const pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32LE,
                                  .rate = request.sampleRate,
                                  .channels = static_cast<uint8_t>(channels)};
        stream = pa_stream_new(context, request.streamName.toUtf8().constData(), &spec,
                               channelMap ? &*channelMap : nullptr);
        if (stream == nullptr) {
            return pa_context_errno(context);
        }
        pa_stream_set_state_callback(stream, &Connection::streamState, this);
        pa_stream_set_moved_callback(stream, &Connection::streamMoved, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(std::max(request.fragmentFrames, 1)) *
                        static_cast<uint32_t>(channels) * sizeof(float);
        // A source that goes away must not be swapped for another by the
        // server: for the monitor that would be the microphone, for the
        // microphone perhaps the speakers' monitor. The monitor's stream
        // moves itself; the microphone's receiver chooses again.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        const QByteArray name = source.toUtf8();
        if (pa_stream_connect_record(stream, name.constData(), &attr, flags) < 0) {
            return pa_context_errno(context);
        }
        return 0;
    }

    int openStream()
    {
        const int error = connectStream();
        if (error != 0) {
            return error;
        }
        return waitUntil([this] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                         [this] { return PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); });
    }

    void dropStream()
    {
        if (stream == nullptr) {
            return;
        }
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // On the loop's thread: records from `monitor` from now on. The samples
    // of the old stream that were delivered stay delivered; the new one
    // goes on where the sink is now.
    void moveTo(const QString &monitor, const pa_channel_map &map)
    {
        qCInfo(lcPulse).noquote()
            << QStringLiteral("[Audio] %1 follows the default sink: %2").arg(request.streamName, monitor);
        source = monitor;
        moved = false;
        setChannels(map);
        dropStream();
        if (const int error = connectStream(); error != 0) {
            endedByItself("could not follow the default sink", Ending::sourceGone);
        }
    }

    // The default sink as the server has it now; moves when it changed, or
    // when the stream failed and must be opened again.
    static void defaultSinkNow(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        if (!self->running || self->ended || info == nullptr || info->default_sink_name == nullptr) {
            return;
        }
        const QString monitor = monitorOf(QString::fromUtf8(info->default_sink_name));
        const bool failed =
            self->stream == nullptr || !PA_STREAM_IS_GOOD(pa_stream_get_state(self->stream)) || self->moved;
        if (monitor != self->source || failed) {
            // Its channels first.
            struct Move
            {
                Connection *self;
                QString monitor;
                bool moved = false;
            };
            auto *move = new Move{self, monitor};
            const QByteArray name = monitor.toUtf8();
            pa_operation *op = pa_context_get_source_info_by_name(
                self->context, name.constData(),
                [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
                    auto *m = static_cast<Move *>(userdata);
                    if (info != nullptr && eol == 0) {
                        if (m->self->running && !m->self->ended && info->channel_map.channels >= 1) {
                            m->self->moveTo(m->monitor, info->channel_map);
                            m->moved = true;
                        }
                        return;
                    }
                    if (!m->moved && m->self->running) {
                        m->self->endedByItself("found no monitor of the default sink", Ending::sourceGone);
                    }
                    delete m;
                },
                move);
            if (op != nullptr) {
                pa_operation_unref(op);
            } else {
                delete move;
                self->endedByItself("lost the default sink", Ending::serverGone);
            }
        }
    }

    void askForDefaultSink()
    {
        pa_operation *op = pa_context_get_server_info(context, &Connection::defaultSinkNow, this);
        if (op != nullptr) {
            pa_operation_unref(op);
        } else {
            endedByItself("lost the default sink", Ending::serverGone);
        }
    }

    static void serverEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        if (!self->running || self->ended) {
            return;
        }
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER && self->request.followDefaultSink) {
            self->askForDefaultSink();
        }
        // A source's other changes (volume, suspended or running) say
        // nothing about which sources there are.
        const bool sourcesChanged =
            facility == PA_SUBSCRIPTION_EVENT_SERVER ||
            (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE);
        if (self->request.watchSources && sourcesChanged && self->onSourcesChanged) {
            self->onSourcesChanged();
        }
    }

    // The server moved the stream although it was asked not to.
    static void streamMoved(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        if (!self->running || self->ended) {
            return;
        }
        const char *now = pa_stream_get_device_name(stream);
        qCInfo(lcPulse).noquote() << QStringLiteral("[Audio] %1 was moved from %2 to %3")
                                         .arg(self->request.streamName, self->source,
                                              QString::fromUtf8(now != nullptr ? now : "?"));
        if (self->request.followDefaultSink) {
            self->moved = true;
            self->askForDefaultSink();
        } else {
            self->endedByItself("left its source", Ending::sourceGone);
        }
    }

    void close()
    {
        if (loop == nullptr) {
            return;
        }
        if (clocked) {
            PulseClock::instance().remove(loop);
            clocked = false;
        }
        running = false;
        dropStream();
        if (context != nullptr) {
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_mainloop_free(loop);
        loop = nullptr;
    }

    void endedByItself(const char *what, Ending ending)
    {
        if (!running || ended) {
            return;
        }
        ended = true;
        const int error = context != nullptr ? pa_context_errno(context) : PA_ERR_UNKNOWN;
        qCWarning(lcPulse).noquote() << QStringLiteral("[Audio] %1 %2: %3")
                                            .arg(request.streamName, QString::fromLatin1(what),
                                                 QString::fromUtf8(pa_strerror(error)));
        if (onEnded) {
            onEnded(ending);
        }
    }

    static void contextState(pa_context *context, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            self->endedByItself("connection ended", Ending::serverGone);
        }
    }

    static void streamState(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            self->failedReopens = 0;
            // What the server granted differs between servers; the log says it.
            if (const pa_buffer_attr *granted = pa_stream_get_buffer_attr(stream)) {
                const double frameBytes = sizeof(float) * static_cast<double>(self->channels);
                qCInfo(lcPulse).noquote()
                    << QStringLiteral("[Audio] %1 records %2: %3 ch, packets of %4 ms (asked %5 ms)")
                           .arg(self->request.streamName, self->source)
                           .arg(self->channels)
                           .arg(1000.0 * granted->fragsize / frameBytes / self->request.sampleRate, 0, 'f', 1)
                           .arg(1000.0 * self->request.fragmentFrames / self->request.sampleRate, 0, 'f', 1);
            }
        } else if (!PA_STREAM_IS_GOOD(state)) {
            // The monitor went away with its sink while the server stays:
            // open the default sink's monitor again, a few times in a row at
            // most.
            // A stream that ends while the connection stays lost its source.
            const bool serverStays = PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context));
            if (self->request.followDefaultSink && self->running && !self->ended && serverStays &&
                ++self->failedReopens <= maxFailedReopens) {
                self->askForDefaultSink();
            } else {
                self->endedByItself("stream ended", serverStays ? Ending::sourceGone : Ending::serverGone);
            }
        }
    }

    // On the clock's tick: hands on everything the stream holds. What waits
    // came in since the last tick, one stretch of audio ending now: each
    // packet's last sample arrived as long before now as the audio after it
    // lasts.
    std::optional<PulseClock::Clock::time_point> readAll(PulseClock::Clock::time_point tick)
    {
        if (!hasStream()) {
            // Only the server's events, which may wait a little.
            return tick + watchInterval;
        }
        if (stream == nullptr || !running || pa_stream_get_state(stream) != PA_STREAM_READY) {
            return std::nullopt;
        }
        const size_t waiting = pa_stream_readable_size(stream);
        if (waiting == static_cast<size_t>(-1)) {
            return std::nullopt;
        }
        // The steady clock is CLOCK_MONOTONIC, the trace's clock.
        const qint64 now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(tick.time_since_epoch()).count();
        const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels);
        const double bytesPerNanosecond = static_cast<double>(frameBytes) * request.sampleRate / 1e9;
        size_t consumed = 0;
        size_t largest = 0;
        const void *data = nullptr;
        size_t length = 0;
        while (pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
            consumed += length;
            largest = std::max(largest, length);
            framesRead += static_cast<qint64>(length / frameBytes);
            // A hole (no data) is dropped like a lost packet.
            if (data != nullptr && running && onBuffer) {
                const size_t usable = length - length % frameBytes;
                const char *bytes = static_cast<const char *>(data);
                if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
                    aligned.resize(usable / sizeof(float));
                    std::memcpy(aligned.data(), data, usable);
                    bytes = reinterpret_cast<const char *>(aligned.data());
                }
                const size_t after = waiting > consumed ? waiting - consumed : 0;
                if (usable > 0) {
                    framesMissing = onBuffer(
                        AudioBuffer{.format = format,
                                    .data = bytes,
                                    .byteLength = static_cast<qsizetype>(usable),
                                    .arrival = now - static_cast<qint64>(after / bytesPerNanosecond)});
                }
            }
            pa_stream_drop(stream);
        }
        return schedule.next(tick, framesRead, framesMissing, static_cast<qint64>(largest / frameBytes));
    }
};

PulseRecordStream::PulseRecordStream(const Request &request, BufferHandler onBuffer, EndedHandler onEnded,
                                     SourcesChangedHandler onSourcesChanged)
    : m_connection(std::make_unique<Connection>())
{
    m_connection->onBuffer = std::move(onBuffer);
    m_connection->onEnded = std::move(onEnded);
    m_connection->onSourcesChanged = std::move(onSourcesChanged);
    m_connection->open(request);
}

PulseRecordStream::~PulseRecordStream() = default;
