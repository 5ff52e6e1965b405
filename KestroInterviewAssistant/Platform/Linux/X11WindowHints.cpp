#include "Platform/WindowHints.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <vector>

Q_LOGGING_CATEGORY(lcWindowHints, "kestro.window")

namespace {

constexpr quint32 allDesktops = 0xFFFFFFFF;

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

xcb_window_t rootOf(xcb_connection_t *c, xcb_window_t window)
{
    xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const xcb_window_t root = reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
    free(reply);
    return root;
}

void sendToRoot(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data)
{
    const xcb_window_t root = rootOf(c, window);
    if (root == XCB_WINDOW_NONE) {
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (size_t i = 0; i < data.size(); ++i) {
        event.data.data32[i] = data[i];
    }
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

// A window on screen asks the window manager; a window that is not mapped
// carries the states in its own property, which the window manager reads
// when it maps the window (and which Qt merges its own states into).
void setStates(QWindow *window, bool enabled, std::initializer_list<const char *> names)
{
    xcb_connection_t *c = connection();
    if (!c || !window) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    for (const char *name : names) {
        atoms.push_back(atom(c, name));
    }
    if (window->isVisible()) {
        for (size_t i = 0; i < atoms.size(); i += 2) {
            const quint32 second = i + 1 < atoms.size() ? atoms[i + 1] : 0;
            // 1 adds, 0 removes; the source 1 is an ordinary application.
            sendToRoot(c, id, netWmState, {enabled ? 1U : 0U, atoms[i], second, 1, 0});
        }
    } else {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr);
        std::vector<xcb_atom_t> present;
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            present.assign(values, values + reply->value_len);
        }
        free(reply);
        for (const xcb_atom_t a : atoms) {
            std::erase(present, a);
            if (enabled) {
                present.push_back(a);
            }
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(present.size()), present.data());
    }
    xcb_flush(c);
}

} // namespace

namespace WindowHints {

void setOnAllDesktops(QWindow *window, bool enabled)
{
    setStates(window, enabled, {"_NET_WM_STATE_STICKY"});
    xcb_connection_t *c = connection();
    if (!c || !window || !enabled) {
        return;
    }
    // Window managers that ignore the sticky state honour the desktop
    // number that means "all of them".
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    if (window->isVisible()) {
        sendToRoot(c, id, desktop, {allDesktops, 1, 0, 0, 0});
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    }
    xcb_flush(c);
}

void setSkipTaskbar(QWindow *window, bool enabled)
{
    setStates(window, enabled, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
}

bool hasCompositor()
{
    xcb_connection_t *c = connection();
    if (!c) {
        // Other platforms composite as a rule.
        return true;
    }
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "_NET_WM_CM_S0")), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

void setExcludedFromCapture(QWindow *, bool enabled)
{
    static bool logged = false;
    if (enabled && !logged) {
        logged = true;
        qCInfo(lcWindowHints).noquote() << "[Window] Content protection is on, but this desktop cannot keep "
                                           "windows out of screen capture";
    }
}

} // namespace WindowHints
