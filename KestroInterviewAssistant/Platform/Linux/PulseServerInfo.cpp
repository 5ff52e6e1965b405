#include "Platform/Linux/PulseServerInfo.h"

#include "Utilities/AppIdentity.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

namespace PulseServerInfo {

std::optional<QString> defaultSourceName()
{
    pa_mainloop *loop = pa_mainloop_new();
    if (loop == nullptr) {
        return std::nullopt;
    }
    const QByteArray app = AppIdentity::id().toUtf8();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), app.constData());
    std::optional<QString> result;
    if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Run the loop until the context is ready or failed.
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) {
                break;
            }
        }
        if (state == PA_CONTEXT_READY) {
            struct Reply
            {
                std::optional<QString> name;
                bool done = false;
            } reply;
            pa_operation *op = pa_context_get_server_info(
                context,
                [](pa_context *, const pa_server_info *info, void *userdata) {
                    auto *r = static_cast<Reply *>(userdata);
                    if (info != nullptr && info->default_source_name != nullptr) {
                        r->name = QString::fromUtf8(info->default_source_name);
                    }
                    r->done = true;
                },
                &reply);
            while (op != nullptr && !reply.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
                if (pa_mainloop_iterate(loop, 1, nullptr) < 0) {
                    break;
                }
            }
            if (op != nullptr) {
                pa_operation_unref(op);
            }
            result = reply.name;
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) {
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return result;
}

} // namespace PulseServerInfo
