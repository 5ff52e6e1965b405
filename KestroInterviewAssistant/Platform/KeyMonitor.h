#pragma once

#include <QFlags>
#include <QString>

#include <functional>
#include <memory>

// The physical keys that accelerators name by word. Every other key is
// matched by the character it types.
enum class KeyCode {
    other,
    up,
    down,
    left,
    right,
    space,
    returnKey,
    escape,
    tab,
    backspace,
};

// Modifier flags of a key event, with the bit values of the desktop whose
// shortcut table this program shares. Each platform layer maps its own
// modifier keys onto these where it builds the event.
enum class KeyModifier : quint32 {
    capsLock = 0x10000,
    shift = 0x20000,
    control = 0x40000,
    option = 0x80000,
    command = 0x100000,
    numericPad = 0x200000,
    function = 0x800000,
};
Q_DECLARE_FLAGS(KeyModifiers, KeyModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(KeyModifiers)

// One key press or release, free of any window system, so that matching can be
// tested without a display.
struct KeyEvent
{
    KeyCode keyCode = KeyCode::other;
    KeyModifiers modifiers;
    // What the key types with no modifier applied; empty for keys that type
    // nothing (arrows, function keys, modifiers).
    QString characters;
    // An automatic repeat of a key that is held down.
    bool isRepeat = false;
    // Local events only: the focus of our window is a text input.
    bool textInputHasFocus = false;

    friend bool operator==(const KeyEvent &, const KeyEvent &) = default;
};

enum class KeyEventType {
    keyDown,
    keyUp,
};

// What a local monitor does with an event aimed at this program.
enum class KeyEventDisposition {
    passOn,
    withhold,
};

// An installed monitor; destroying the handle removes it. A handle must not
// outlive the monitor that gave it.
class KeyMonitorHandle
{
public:
    virtual ~KeyMonitorHandle() = default;
};

// Observes key events aimed at other programs, system-wide. It can neither
// withhold nor change them.
class GlobalKeyMonitor
{
public:
    using Handler = std::function<void(const KeyEvent &)>;

    virtual ~GlobalKeyMonitor() = default;

    // Null when the platform offers no such monitor.
    [[nodiscard]] virtual std::unique_ptr<KeyMonitorHandle> addMonitor(KeyEventType type,
                                                                       Handler handler) = 0;
};

// Sees key events aimed at this program before its windows do, and decides
// whether they go on.
class LocalKeyMonitor
{
public:
    using Handler = std::function<KeyEventDisposition(const KeyEvent &)>;

    virtual ~LocalKeyMonitor() = default;

    // Null when the monitor cannot be installed.
    [[nodiscard]] virtual std::unique_ptr<KeyMonitorHandle> addMonitor(KeyEventType type,
                                                                       Handler handler) = 0;
};
