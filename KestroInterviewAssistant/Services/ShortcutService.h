#pragma once

#include "Models/ShortcutModels.h"
#include "Platform/DesktopShortcuts.h"
#include "Platform/KeyMonitor.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class UserDefaults;

// Receives every shortcut that matched, on the main thread.
class ShortcutServiceDelegate
{
public:
    virtual ~ShortcutServiceDelegate() = default;

    virtual void shortcutTriggered(ShortcutAction action) = 0;
};

// Watches the keyboard system-wide and inside the program, matches each key
// press against the enabled bindings and reports the action to its delegate.
// While the key of a move action is held, the move repeats every 16 ms until
// the next key release of any key.
class ShortcutService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ShortcutsConfig config READ config WRITE setConfig NOTIFY configChanged)

public:
    // A running repeat; destroying it stops it.
    class RepeatTimer
    {
    public:
        virtual ~RepeatTimer() = default;
    };
    // Starts a timer that calls tick every interval until it is destroyed.
    using RepeatTimerFactory = std::function<std::unique_ptr<RepeatTimer>(std::chrono::milliseconds interval,
                                                                          std::function<void()> tick)>;

    static constexpr std::chrono::milliseconds moveRepeatInterval{16};

    // Loads the bindings from "shortcuts_config", falling back to the
    // defaults; installs nothing until registerAll(). The delegate is held
    // weakly: one that is a QObject is forgotten when it is destroyed.
    ShortcutService(ShortcutServiceDelegate *delegate, UserDefaults &defaults,
                    GlobalKeyMonitor &globalMonitor, LocalKeyMonitor &localMonitor,
                    RepeatTimerFactory repeatTimers = mainLoopTimers(), QObject *parent = nullptr);
    ~ShortcutService() override;

    // Timers on the main event loop.
    [[nodiscard]] static RepeatTimerFactory mainLoopTimers();

    [[nodiscard]] ShortcutsConfig config() const { return m_config; }
    // Publishes the new table; stores nothing until saveConfig().
    void setConfig(const ShortcutsConfig &config);
    void saveConfig();
    // Changes or creates the action's binding, then saves.
    void updateBinding(ShortcutAction action, const std::optional<QString> &key, std::optional<bool> enabled);

    [[nodiscard]] ShortcutServiceDelegate *delegate() const;
    void setDelegate(ShortcutServiceDelegate *delegate);

    // The desktop's own global shortcuts, where it offers them: bound with
    // registerAll(), bound again at every change of the table, let go with
    // unregisterAll(); each one the desktop reports pressed goes to the
    // delegate as its action. Not owned; null for none.
    void setDesktopShortcuts(DesktopShortcuts *desktop);

    // Replaces the monitors: global key-down and key-up, local key-down and
    // key-up; and binds the desktop's shortcuts.
    void registerAll();
    // Removes the monitors, stops every running move repeat and lets go of
    // the desktop's shortcuts.
    void unregisterAll();

    // What the desktop is asked to bind for the table: every enabled binding
    // of an action, in the actions' order.
    [[nodiscard]] static QList<DesktopShortcut> desktopBindings(const ShortcutsConfig &config);

    // Whether an accelerator such as "CmdOrCtrl+Shift+D" matches the event.
    [[nodiscard]] static bool matchesEvent(const KeyEvent &event, const QString &key);

Q_SIGNALS:
    void configChanged();

private:
    KeyEventDisposition handleLocalKeyDown(const KeyEvent &event);
    bool handleKeyDown(const KeyEvent &event);
    void handleKeyUp();
    void handleAction(ShortcutAction action, bool isRepeat);
    void trigger(ShortcutAction action) const;

    ShortcutsConfig m_config;
    ShortcutServiceDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    UserDefaults &m_defaults;
    GlobalKeyMonitor &m_globalKeyMonitor;
    LocalKeyMonitor &m_localKeyMonitor;
    RepeatTimerFactory m_repeatTimers;
    DesktopShortcuts *m_desktopShortcuts = nullptr;
    bool m_registered = false;
    std::unique_ptr<KeyMonitorHandle> m_globalMonitor;
    std::unique_ptr<KeyMonitorHandle> m_globalKeyUpMonitor;
    std::unique_ptr<KeyMonitorHandle> m_localMonitor;
    std::unique_ptr<KeyMonitorHandle> m_localKeyUpMonitor;
    std::map<ShortcutAction, std::unique_ptr<RepeatTimer>> m_moveTimers;
};
