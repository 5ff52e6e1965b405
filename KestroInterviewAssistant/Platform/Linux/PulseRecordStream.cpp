#include "Platform/Linux/PulseRecordStream.h"

#include "Utilities/AppIdentity.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

Q_LOGGING_CATEGORY(lcPulse, "kestro.audio.pulse")

// Everything in it is touched with the main loop's lock held, or from the
// loop's thread, which holds it while it calls back.
struct PulseRecordStream::Connection
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    QString streamName;
    AudioFormat format;
    BufferHandler onBuffer;
    EndedHandler onEnded;
    // Where a packet that is not float-aligned is copied to.
    std::vector<float> aligned;
    bool running = false;
    bool ended = false;

    ~Connection() { close(); }

    [[noreturn]] void fail(int error)
    {
        const int code = error != 0 ? error : PA_ERR_UNKNOWN;
        close();
        throw AudioPlatformError(QStringLiteral("PulseAudio"), code, QString::fromUtf8(pa_strerror(code)));
    }

    void open(const Request &request)
    {
        streamName = request.streamName;
        format = AudioFormat{.sampleRate = request.sampleRate,
                             .channels = request.channels,
                             .bitsPerSample = 32,
                             .isFloat = true};
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr) {
            fail(PA_ERR_INTERNAL);
        }
        pa_threaded_mainloop_set_name(loop, request.threadName.toUtf8().constData());
        const QByteArray app = AppIdentity::id().toUtf8();
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), app.constData());
        if (context == nullptr) {
            fail(PA_ERR_INTERNAL);
        }
        pa_context_set_state_callback(context, &Connection::contextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            fail(pa_context_errno(context));
        }
        if (pa_threaded_mainloop_start(loop) < 0) {
            fail(PA_ERR_INTERNAL);
        }

        pa_threaded_mainloop_lock(loop);
        int error = waitForContext();
        if (error == 0) {
            error = openStream(request);
        }
        running = error == 0;
        pa_threaded_mainloop_unlock(loop);
        if (error != 0) {
            fail(error);
        }
    }

    // With the lock held: waits for the state callbacks until `ready`, or
    // returns the connection's error once `good` no longer holds.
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
            pa_threaded_mainloop_wait(loop);
        }
    }

    int waitForContext()
    {
        return waitUntil([this] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
                         [this] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); });
    }

    int openStream(const Request &request)
    {
        if (request.channels < 1 || request.channels > static_cast<int>(PA_CHANNELS_MAX) ||
            request.sampleRate == 0) {
            return PA_ERR_INVALID;
        }
        const pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32LE,
                                  .rate = request.sampleRate,
                                  .channels = static_cast<uint8_t>(request.channels)};
        stream = pa_stream_new(context, request.streamName.toUtf8().constData(), &spec, nullptr);
        if (stream == nullptr) {
            return pa_context_errno(context);
        }
        pa_stream_set_state_callback(stream, &Connection::streamState, this);
        pa_stream_set_read_callback(stream, &Connection::readable, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(std::max(request.fragmentFrames, 1)) *
                        static_cast<uint32_t>(request.channels) * sizeof(float);
        const QByteArray source = request.source.toUtf8();
        if (pa_stream_connect_record(stream, source.constData(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            return pa_context_errno(context);
        }
        return waitUntil([this] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                         [this] { return PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); });
    }

    void close()
    {
        if (loop == nullptr) {
            return;
        }
        pa_threaded_mainloop_lock(loop);
        running = false;
        if (stream != nullptr) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context != nullptr) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock(loop);
        // Waits for the loop's thread, which runs no callback of ours any more.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    void endedByItself(const char *what)
    {
        if (!running || ended) {
            return;
        }
        ended = true;
        const int error = context != nullptr ? pa_context_errno(context) : PA_ERR_UNKNOWN;
        qCWarning(lcPulse).noquote() << QStringLiteral("[Audio] %1 %2: %3")
                                            .arg(streamName, QString::fromLatin1(what),
                                                 QString::fromUtf8(pa_strerror(error)));
        if (onEnded) {
            onEnded();
        }
    }

    static void contextState(pa_context *context, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            self->endedByItself("connection ended");
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void streamState(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            self->endedByItself("stream ended");
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void readable(pa_stream *stream, size_t, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        const void *data = nullptr;
        size_t length = 0;
        while (pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
            // A hole (no data) is dropped like a lost packet.
            if (data != nullptr && self->running && self->onBuffer) {
                const size_t frameBytes = sizeof(float) * static_cast<size_t>(self->format.channels);
                const size_t usable = length - length % frameBytes;
                const char *bytes = static_cast<const char *>(data);
                if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
                    self->aligned.resize(usable / sizeof(float));
                    std::memcpy(self->aligned.data(), data, usable);
                    bytes = reinterpret_cast<const char *>(self->aligned.data());
                }
                if (usable > 0) {
                    self->onBuffer(AudioBuffer{
                        .format = self->format, .data = bytes, .byteLength = static_cast<qsizetype>(usable)});
                }
            }
            pa_stream_drop(stream);
        }
    }
};

PulseRecordStream::PulseRecordStream(const Request &request, BufferHandler onBuffer, EndedHandler onEnded)
    : m_connection(std::make_unique<Connection>())
{
    m_connection->onBuffer = std::move(onBuffer);
    m_connection->onEnded = std::move(onEnded);
    m_connection->open(request);
}

PulseRecordStream::~PulseRecordStream() = default;
