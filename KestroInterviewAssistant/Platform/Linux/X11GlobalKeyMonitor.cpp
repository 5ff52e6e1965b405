#include "Platform/Linux/X11GlobalKeyMonitor.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// The XKB protocol header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcShortcuts, "kestro.shortcuts")

namespace {

// The keys that only modify others. Pressing or releasing one of them is no
// key event of its own: releasing Ctrl while Up stays held must not end the
// move repeat.
bool isModifierKey(xkb_keysym_t sym)
{
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
           (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) || sym == XKB_KEY_Mode_switch ||
           sym == XKB_KEY_Num_Lock;
}

KeyCode keyCodeOf(xkb_keysym_t sym)
{
    switch (sym) {
    case XKB_KEY_Up:
        return KeyCode::up;
    case XKB_KEY_Down:
        return KeyCode::down;
    case XKB_KEY_Left:
        return KeyCode::left;
    case XKB_KEY_Right:
        return KeyCode::right;
    case XKB_KEY_space:
        return KeyCode::space;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return KeyCode::returnKey;
    case XKB_KEY_Escape:
        return KeyCode::escape;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
        return KeyCode::tab;
    case XKB_KEY_BackSpace:
        return KeyCode::backspace;
    default:
        return KeyCode::other;
    }
}

bool modifierActive(xkb_state *state, const char *name)
{
    return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// The first bytes that every XKB event shares.
struct XkbAnyEvent
{
    quint8 response_type;
    quint8 xkbType;
    quint16 sequence;
    xcb_timestamp_t time;
    quint8 deviceID;
};

class UnavailableGlobalKeyMonitor final : public GlobalKeyMonitor
{
public:
    std::unique_ptr<KeyMonitorHandle> addMonitor(KeyEventType, Handler) override { return nullptr; }
};

} // namespace

class X11GlobalKeyMonitor::Handle final : public KeyMonitorHandle
{
public:
    Handle(X11GlobalKeyMonitor &owner, int id)
        : m_owner(owner)
        , m_id(id)
    {}
    ~Handle() override { m_owner.remove(m_id); }

private:
    X11GlobalKeyMonitor &m_owner;
    int m_id;
};

X11GlobalKeyMonitor::X11GlobalKeyMonitor(QByteArray displayName, QObject *parent)
    : QObject(parent)
    , m_displayName(std::move(displayName))
{}

X11GlobalKeyMonitor::~X11GlobalKeyMonitor()
{
    disconnectFromDisplay();
}

std::unique_ptr<KeyMonitorHandle> X11GlobalKeyMonitor::addMonitor(KeyEventType type, Handler handler)
{
    if (m_connection == nullptr && !connectToDisplay()) {
        return nullptr;
    }
    const int id = ++m_lastId;
    m_handlers.emplace(id, Entry{type, std::move(handler)});
    return std::make_unique<Handle>(*this, id);
}

void X11GlobalKeyMonitor::remove(int id)
{
    m_handlers.erase(id);
    if (m_handlers.empty()) {
        // Not at once: a handler may be removing itself while it runs, and
        // registering anew right after keeps the connection.
        QTimer::singleShot(0, this, &X11GlobalKeyMonitor::disconnectIfUnused);
    }
}

void X11GlobalKeyMonitor::disconnectIfUnused()
{
    if (m_handlers.empty()) {
        disconnectFromDisplay();
    }
}

bool X11GlobalKeyMonitor::connectToDisplay()
{
    if (m_unavailable) {
        return false;
    }
    const auto fail = [this](const char *reason) {
        qCInfo(lcShortcuts) << "Global shortcuts are off:" << reason;
        m_unavailable = true;
        disconnectFromDisplay();
        return false;
    };

    int screenNumber = 0;
    m_connection = xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection) != 0) {
        return fail("the X display cannot be reached");
    }

    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(m_connection, &xcb_input_id);
    if (xinput == nullptr || xinput->present == 0) {
        return fail("the X server has no XInput extension");
    }
    m_xinputOpcode = xinput->major_opcode;
    xcb_input_xi_query_version_reply_t *version = xcb_input_xi_query_version_reply(
        m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr);
    const bool versionOk =
        version != nullptr &&
        (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2));
    std::free(version);
    if (!versionOk) {
        return fail("the X server lacks XInput 2.2");
    }

    if (xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                    XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                    nullptr, nullptr, &m_xkbEventBase, nullptr) == 0) {
        return fail("the X server has no usable XKB extension");
    }
    m_keyboardId = xkb_x11_get_core_keyboard_device_id(m_connection);
    m_xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (m_keyboardId < 0 || m_xkbContext == nullptr) {
        return fail("the keyboard cannot be read");
    }

    // Follow the keyboard state (modifiers, layout) and keymap changes.
    constexpr quint16 events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                               XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr quint16 mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                 XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                 XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                 XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    constexpr quint16 stateParts = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                   XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                   XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = stateParts;
    details.stateDetails = stateParts;
    xcb_generic_error_t *error = xcb_request_check(
        m_connection,
        xcb_xkb_select_events_aux_checked(m_connection, static_cast<xcb_xkb_device_spec_t>(m_keyboardId),
                                          events, 0, 0, mapParts, mapParts, &details));
    if (error != nullptr) {
        std::free(error);
        return fail("keyboard events cannot be followed");
    }
    reloadKeymap();
    if (m_state == nullptr) {
        return fail("the keymap cannot be read");
    }

    // Raw key events of the master keyboards, on the root window: these come
    // whichever window has the focus and take nothing away from it.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return fail("the X display has no screen");
    }
    m_root = screens.data->root;
    struct
    {
        xcb_input_event_mask_t head;
        quint32 mask;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    error = xcb_request_check(m_connection,
                              xcb_input_xi_select_events_checked(m_connection, m_root, 1, &mask.head));
    if (error != nullptr) {
        std::free(error);
        return fail("raw key events cannot be selected");
    }

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalKeyMonitor::readEvents);
    // Events may already wait in the connection's queue, where the socket
    // notifier does not see them.
    QTimer::singleShot(0, this, &X11GlobalKeyMonitor::readEvents);
    return true;
}

void X11GlobalKeyMonitor::disconnectFromDisplay()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_state != nullptr) {
        xkb_state_unref(m_state);
        m_state = nullptr;
    }
    if (m_keymap != nullptr) {
        xkb_keymap_unref(m_keymap);
        m_keymap = nullptr;
    }
    if (m_xkbContext != nullptr) {
        xkb_context_unref(m_xkbContext);
        m_xkbContext = nullptr;
    }
    if (m_connection != nullptr) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    m_pressed.clear();
}

void X11GlobalKeyMonitor::reloadKeymap()
{
    xkb_keymap *keymap =
        xkb_x11_keymap_new_from_device(m_xkbContext, m_connection, m_keyboardId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        return;
    }
    xkb_state *state = xkb_x11_state_new_from_device(keymap, m_connection, m_keyboardId);
    if (state == nullptr) {
        xkb_keymap_unref(keymap);
        return;
    }
    if (m_state != nullptr) {
        xkb_state_unref(m_state);
    }
    if (m_keymap != nullptr) {
        xkb_keymap_unref(m_keymap);
    }
    m_keymap = keymap;
    m_state = state;
}

void X11GlobalKeyMonitor::readEvents()
{
    while (m_connection != nullptr) {
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        if (event == nullptr) {
            break;
        }
        const quint8 responseType = event->response_type & 0x7f;
        if (responseType == XCB_GE_GENERIC) {
            const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
            if (generic->extension == m_xinputOpcode && (generic->event_type == XCB_INPUT_RAW_KEY_PRESS ||
                                                         generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
                const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
                handleRawKey(generic->event_type == XCB_INPUT_RAW_KEY_PRESS ? KeyEventType::keyDown
                                                                            : KeyEventType::keyUp,
                             raw->detail, raw->flags);
            }
        } else if (responseType == m_xkbEventBase) {
            const auto *any = reinterpret_cast<const XkbAnyEvent *>(event);
            if (any->deviceID == m_keyboardId) {
                switch (any->xkbType) {
                case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
                    const auto *notify = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t *>(event);
                    if (notify->changed & XCB_XKB_NKN_DETAIL_KEYCODES) {
                        reloadKeymap();
                    }
                    break;
                }
                case XCB_XKB_MAP_NOTIFY:
                    reloadKeymap();
                    break;
                case XCB_XKB_STATE_NOTIFY: {
                    const auto *notify = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event);
                    xkb_state_update_mask(m_state, notify->baseMods, notify->latchedMods, notify->lockedMods,
                                          static_cast<xkb_layout_index_t>(notify->baseGroup),
                                          static_cast<xkb_layout_index_t>(notify->latchedGroup),
                                          notify->lockedGroup);
                    break;
                }
                default:
                    break;
                }
            }
        }
        std::free(event);
    }
    if (m_connection != nullptr && xcb_connection_has_error(m_connection) != 0) {
        qCInfo(lcShortcuts) << "Global shortcuts are off: the X display closed the connection";
        m_unavailable = true;
        disconnectFromDisplay();
    }
}

void X11GlobalKeyMonitor::handleRawKey(KeyEventType type, quint32 keycode, quint32 flags)
{
    if (m_state == nullptr) {
        return;
    }
    bool isRepeat = false;
    if (type == KeyEventType::keyDown) {
        isRepeat = (flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0 || m_pressed.contains(keycode);
        m_pressed.insert(keycode);
    } else {
        m_pressed.remove(keycode);
    }

    // The key's own symbol, at the first level of the layout in use: the
    // character it types with no modifier.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(m_state, keycode);
    const xkb_keysym_t *syms = nullptr;
    const int count = layout == XKB_LAYOUT_INVALID
                          ? 0
                          : xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout, 0, &syms);
    const xkb_keysym_t sym = count > 0 ? syms[0] : XKB_KEY_NoSymbol;
    if (isModifierKey(sym)) {
        return;
    }

    KeyEvent event;
    event.keyCode = keyCodeOf(sym);
    event.isRepeat = isRepeat;
    const char32_t codePoint = xkb_keysym_to_utf32(sym);
    if (codePoint >= 0x20 && codePoint != 0x7f) {
        event.characters = QString::fromUcs4(&codePoint, 1);
    }
    if (sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal) {
        event.modifiers |= KeyModifier::numericPad;
    }
    // The modifier mapping of this program on Linux: Ctrl stands for Command
    // (so that "CmdOrCtrl" is the Ctrl key), Alt (Mod1) for Option and Super
    // (Mod4) for Control.
    if (modifierActive(m_state, XKB_MOD_NAME_SHIFT)) {
        event.modifiers |= KeyModifier::shift;
    }
    if (modifierActive(m_state, XKB_MOD_NAME_CTRL)) {
        event.modifiers |= KeyModifier::command;
    }
    if (modifierActive(m_state, XKB_MOD_NAME_ALT)) {
        event.modifiers |= KeyModifier::option;
    }
    if (modifierActive(m_state, XKB_MOD_NAME_LOGO)) {
        event.modifiers |= KeyModifier::control;
    }
    if (modifierActive(m_state, XKB_MOD_NAME_CAPS)) {
        event.modifiers |= KeyModifier::capsLock;
    }

    if (ownWindowHasFocus()) {
        return;
    }
    dispatch(type, event);
}

bool X11GlobalKeyMonitor::ownWindowHasFocus() const
{
    // Asked of the server rather than of Qt, which learns late that the
    // focus has left and would swallow the first keys typed elsewhere.
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    if (reply == nullptr) {
        return false;
    }
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == m_root) {
        return false;
    }
    const QWindowList windows = QGuiApplication::allWindows();
    for (const QWindow *window : windows) {
        if (window->handle() != nullptr && window->winId() == focus) {
            return true;
        }
    }
    return false;
}

void X11GlobalKeyMonitor::dispatch(KeyEventType type, const KeyEvent &event)
{
    const auto handlers = m_handlers;
    for (const auto &[id, entry] : handlers) {
        if (entry.type == type && m_handlers.contains(id)) {
            entry.handler(event);
        }
    }
}

std::unique_ptr<GlobalKeyMonitor> makeGlobalKeyMonitor()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        return std::make_unique<X11GlobalKeyMonitor>();
    }
    qCInfo(lcShortcuts) << "Global shortcuts are off: the" << QGuiApplication::platformName()
                        << "platform lets no program watch the keys of others";
    return std::make_unique<UnavailableGlobalKeyMonitor>();
}
