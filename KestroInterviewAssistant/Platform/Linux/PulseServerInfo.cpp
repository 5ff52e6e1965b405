#include "Platform/Linux/PulseServerInfo.h"

#include "Utilities/AppIdentity.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <cstring>

namespace PulseServerInfo {

namespace {

// One connection for a few questions, answered by running its loop here.
class Query
{
public:
    Query()
        : m_loop(pa_mainloop_new())
    {
        if (m_loop == nullptr) {
            return;
        }
        const QByteArray app = AppIdentity::id().toUtf8();
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), app.constData());
        if (m_context == nullptr ||
            pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return;
        }
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        while ((state = pa_context_get_state(m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0) {
                break;
            }
        }
        m_ready = state == PA_CONTEXT_READY;
    }

    ~Query()
    {
        if (m_context != nullptr) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop != nullptr) {
            pa_mainloop_free(m_loop);
        }
    }

    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    [[nodiscard]] pa_context *context() const { return m_ready ? m_context : nullptr; }

    // Runs the loop until the operation's reply has set `done`; an operation
    // that did not finish is cancelled, so that it never calls back.
    void finish(pa_operation *op, const bool &done)
    {
        if (op == nullptr) {
            return;
        }
        while (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0) {
                break;
            }
        }
        if (!done) {
            pa_operation_cancel(op);
        }
        pa_operation_unref(op);
    }

private:
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_ready = false;
};

bool isMonitor(const pa_source_info &info)
{
    const char *deviceClass = pa_proplist_gets(info.proplist, "device.class");
    return info.monitor_of_sink != PA_INVALID_INDEX ||
           (deviceClass != nullptr && std::strcmp(deviceClass, "monitor") == 0);
}

QString descriptionOf(const char *description, const char *name)
{
    return QString::fromUtf8(description != nullptr ? description : name);
}

std::optional<Source> sourceOn(Query &query, const QByteArray &name)
{
    struct Reply
    {
        std::optional<Source> source;
        bool done = false;
    } reply;
    query.finish(pa_context_get_source_info_by_name(
                     query.context(), name.constData(),
                     [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
                         auto *r = static_cast<Reply *>(userdata);
                         if (eol != 0 || info == nullptr) {
                             r->done = true;
                             return;
                         }
                         r->source = Source{
                             .name = QString::fromUtf8(info->name),
                             .description = descriptionOf(info->description, info->name),
                             .sampleRate = info->sample_spec.rate,
                             .channels = info->sample_spec.channels,
                             .isMonitor = isMonitor(*info),
                         };
                     },
                     &reply),
                 reply.done);
    return reply.source;
}

} // namespace

std::optional<Source> source(const QString &name)
{
    Query query;
    if (query.context() == nullptr || name.isEmpty()) {
        return std::nullopt;
    }
    return sourceOn(query, name.toUtf8());
}

std::optional<Source> defaultSource()
{
    Query query;
    if (query.context() == nullptr) {
        return std::nullopt;
    }
    struct Reply
    {
        QByteArray name;
        bool done = false;
    } reply;
    query.finish(pa_context_get_server_info(
                     query.context(),
                     [](pa_context *, const pa_server_info *info, void *userdata) {
                         auto *r = static_cast<Reply *>(userdata);
                         if (info != nullptr && info->default_source_name != nullptr) {
                             r->name = QByteArray(info->default_source_name);
                         }
                         r->done = true;
                     },
                     &reply),
                 reply.done);
    if (reply.name.isEmpty()) {
        return std::nullopt;
    }
    return sourceOn(query, reply.name);
}

Devices devices()
{
    Query query;
    if (query.context() == nullptr) {
        return {};
    }
    struct Reply
    {
        Devices devices;
        bool done = false;
    } sources, sinks;
    query.finish(pa_context_get_source_info_list(
                     query.context(),
                     [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
                         auto *r = static_cast<Reply *>(userdata);
                         if (eol != 0 || info == nullptr) {
                             r->done = true;
                         } else if (!isMonitor(*info)) {
                             r->devices.inputs.append(Device{QString::fromUtf8(info->name),
                                                             descriptionOf(info->description, info->name),
                                                             info->sample_spec.channels});
                         }
                     },
                     &sources),
                 sources.done);
    query.finish(pa_context_get_sink_info_list(
                     query.context(),
                     [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
                         auto *r = static_cast<Reply *>(userdata);
                         if (eol != 0 || info == nullptr) {
                             r->done = true;
                         } else {
                             r->devices.outputs.append(Device{QString::fromUtf8(info->name),
                                                              descriptionOf(info->description, info->name),
                                                              info->sample_spec.channels});
                         }
                     },
                     &sinks),
                 sinks.done);
    return Devices{std::move(sources.devices.inputs), std::move(sinks.devices.outputs)};
}

} // namespace PulseServerInfo
