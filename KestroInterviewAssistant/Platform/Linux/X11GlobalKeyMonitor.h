#pragma once

#include "Platform/KeyMonitor.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>

#include <map>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcShortcuts)

class QSocketNotifier;
struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// The global monitor on X11: raw key events of the whole display, read on a
// connection of its own through XInput 2 on the root window, with the
// modifiers taken from the XKB state. It only observes: nothing is grabbed,
// so every key still reaches the program that has the focus (the default
// manual trigger is a plain Space). Events that go to one of our own windows
// are left to the local monitor, or each would fire twice.
class X11GlobalKeyMonitor final : public QObject, public GlobalKeyMonitor
{
    Q_OBJECT

public:
    // An empty display name means $DISPLAY.
    explicit X11GlobalKeyMonitor(QByteArray displayName = {}, QObject *parent = nullptr);
    ~X11GlobalKeyMonitor() override;

    // Null when the display cannot be reached or lacks XInput 2.2 or XKB;
    // that is logged once.
    [[nodiscard]] std::unique_ptr<KeyMonitorHandle> addMonitor(KeyEventType type, Handler handler) override;

private:
    class Handle;
    struct Entry
    {
        KeyEventType type;
        Handler handler;
    };

    bool connectToDisplay();
    void disconnectFromDisplay();
    void disconnectIfUnused();
    void remove(int id);
    void readEvents();
    void reloadKeymap();
    void handleRawKey(KeyEventType type, quint32 keycode, quint32 flags);
    [[nodiscard]] bool ownWindowHasFocus() const;
    void dispatch(KeyEventType type, const KeyEvent &event);

    QByteArray m_displayName;
    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    quint32 m_root = 0;
    quint8 m_xinputOpcode = 0;
    quint8 m_xkbEventBase = 0;
    qint32 m_keyboardId = -1;
    xkb_context *m_xkbContext = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_state = nullptr;
    QSet<quint32> m_pressed;
    bool m_unavailable = false;

    std::map<int, Entry> m_handlers;
    int m_lastId = 0;
};

// Whatever the desktop offers: the X11 monitor under X11, and under Wayland,
// which lets no program watch the keys of others, a monitor that installs
// nothing (said once in the log). Needs the Qt GUI application.
[[nodiscard]] std::unique_ptr<GlobalKeyMonitor> makeGlobalKeyMonitor();
