#include "Services/ShortcutService.h"

#include "Models/JsonCoding.h"
#include "Services/UserDefaults.h"

#include <QStringList>
#include <QTimer>

#include <array>

namespace {

const QString configKey = QStringLiteral("shortcuts_config");

constexpr std::array moveActions{
    ShortcutAction::moveWindowUp,
    ShortcutAction::moveWindowDown,
    ShortcutAction::moveWindowLeft,
    ShortcutAction::moveWindowRight,
};

bool isMoveAction(ShortcutAction action)
{
    return std::find(moveActions.begin(), moveActions.end(), action) != moveActions.end();
}

// The four modifiers an accelerator can ask for; Caps Lock, Function and the
// numeric pad are never looked at.
constexpr KeyModifiers matchedModifiers =
    KeyModifier::shift | KeyModifier::control | KeyModifier::option | KeyModifier::command;

class MainLoopRepeatTimer final : public ShortcutService::RepeatTimer
{
public:
    MainLoopRepeatTimer(std::chrono::milliseconds interval, std::function<void()> tick)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(interval);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

ShortcutsConfig loadConfig(const UserDefaults &defaults)
{
    const std::optional<QByteArray> stored = defaults.data(configKey);
    if (!stored) {
        return ShortcutsConfig::defaults();
    }
    try {
        return ShortcutsConfig::fromJsonData(*stored);
    } catch (const DecodingError &) {
        // The stored item stays as it is until the next save replaces it.
        return ShortcutsConfig::defaults();
    }
}

} // namespace

ShortcutService::ShortcutService(ShortcutServiceDelegate *delegate, UserDefaults &defaults,
                                 GlobalKeyMonitor &globalMonitor, LocalKeyMonitor &localMonitor,
                                 RepeatTimerFactory repeatTimers, QObject *parent)
    : QObject(parent)
    , m_config(loadConfig(defaults))
    , m_defaults(defaults)
    , m_globalKeyMonitor(globalMonitor)
    , m_localKeyMonitor(localMonitor)
    , m_repeatTimers(std::move(repeatTimers))
{
    setDelegate(delegate);
}

ShortcutService::~ShortcutService()
{
    unregisterAll();
}

ShortcutService::RepeatTimerFactory ShortcutService::mainLoopTimers()
{
    return
        [](std::chrono::milliseconds interval, std::function<void()> tick) -> std::unique_ptr<RepeatTimer> {
            return std::make_unique<MainLoopRepeatTimer>(interval, std::move(tick));
        };
}

void ShortcutService::setConfig(const ShortcutsConfig &config)
{
    m_config = config;
    if (m_registered && m_desktopShortcuts != nullptr) {
        m_desktopShortcuts->bind(desktopBindings(m_config));
    }
    Q_EMIT configChanged();
}

void ShortcutService::saveConfig()
{
    m_defaults.setData(configKey, m_config.toJsonData());
}

void ShortcutService::updateBinding(ShortcutAction action, const std::optional<QString> &key,
                                    std::optional<bool> enabled)
{
    const QString raw = rawValue(action);
    ShortcutsConfig config = m_config;
    ShortcutBinding binding = config.bindings.value(raw, ShortcutBinding{raw, key.value_or(QString()), true});
    if (key) {
        binding.key = *key;
    }
    if (enabled) {
        binding.enabled = *enabled;
    }
    config.bindings.insert(raw, binding);
    setConfig(config);
    saveConfig();
}

ShortcutServiceDelegate *ShortcutService::delegate() const
{
    // A QObject delegate that has been destroyed is gone; any other delegate
    // is the caller's to clear.
    if (m_delegateIsObject && m_delegateObject.isNull()) {
        return nullptr;
    }
    return m_delegate;
}

void ShortcutService::setDelegate(ShortcutServiceDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = !m_delegateObject.isNull();
}

void ShortcutService::setDesktopShortcuts(DesktopShortcuts *desktop)
{
    m_desktopShortcuts = desktop;
    if (m_desktopShortcuts == nullptr) {
        return;
    }
    // The desktop's shortcut is a press of the key it stands for.
    m_desktopShortcuts->setActivationHandler([self = QPointer<ShortcutService>(this)](const QString &id) {
        if (const std::optional<ShortcutAction> action = fromRawValue<ShortcutAction>(id); self && action) {
            self->trigger(*action);
        }
    });
}

void ShortcutService::registerAll()
{
    unregisterAll();
    const QPointer<ShortcutService> self(this);
    m_globalMonitor = m_globalKeyMonitor.addMonitor(KeyEventType::keyDown, [self](const KeyEvent &event) {
        if (self) {
            (void)self->handleKeyDown(event);
        }
    });
    m_globalKeyUpMonitor = m_globalKeyMonitor.addMonitor(KeyEventType::keyUp, [self](const KeyEvent &) {
        if (self) {
            self->handleKeyUp();
        }
    });
    m_localMonitor = m_localKeyMonitor.addMonitor(KeyEventType::keyDown, [self](const KeyEvent &event) {
        return self ? self->handleLocalKeyDown(event) : KeyEventDisposition::passOn;
    });
    m_localKeyUpMonitor = m_localKeyMonitor.addMonitor(KeyEventType::keyUp, [self](const KeyEvent &) {
        if (self) {
            self->handleKeyUp();
        }
        return KeyEventDisposition::passOn;
    });
    m_registered = true;
    if (m_desktopShortcuts != nullptr) {
        m_desktopShortcuts->bind(desktopBindings(m_config));
    }
}

void ShortcutService::unregisterAll()
{
    m_globalMonitor.reset();
    m_globalKeyUpMonitor.reset();
    m_localMonitor.reset();
    m_localKeyUpMonitor.reset();
    m_moveTimers.clear();
    if (m_registered && m_desktopShortcuts != nullptr) {
        m_desktopShortcuts->release();
    }
    m_registered = false;
}

QList<DesktopShortcut> ShortcutService::desktopBindings(const ShortcutsConfig &config)
{
    QList<DesktopShortcut> shortcuts;
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        const QString raw = rawValue(action);
        const auto binding = config.bindings.constFind(raw);
        if (binding != config.bindings.constEnd() && binding->enabled) {
            shortcuts.append({raw, description(action), binding->key});
        }
    }
    return shortcuts;
}

KeyEventDisposition ShortcutService::handleLocalKeyDown(const KeyEvent &event)
{
    // Plain typing in our own text fields, a plain space included, is text.
    if (!(event.modifiers & matchedModifiers) && event.textInputHasFocus) {
        return KeyEventDisposition::passOn;
    }
    return handleKeyDown(event) ? KeyEventDisposition::withhold : KeyEventDisposition::passOn;
}

bool ShortcutService::handleKeyDown(const KeyEvent &event)
{
    const ShortcutsConfig config = m_config;
    for (auto it = config.bindings.constBegin(); it != config.bindings.constEnd(); ++it) {
        if (!it->enabled) {
            continue;
        }
        const std::optional<ShortcutAction> action = fromRawValue<ShortcutAction>(it.key());
        if (!action) {
            continue;
        }
        if (matchesEvent(event, it->key)) {
            handleAction(*action, event.isRepeat);
            return true;
        }
    }
    return false;
}

void ShortcutService::handleKeyUp()
{
    for (const ShortcutAction action : moveActions) {
        m_moveTimers.erase(action);
    }
}

void ShortcutService::handleAction(ShortcutAction action, bool isRepeat)
{
    if (!isMoveAction(action)) {
        if (!isRepeat) {
            trigger(action);
        }
        return;
    }
    // A held move key: the running timer does the repeating, whatever the
    // key's own repeat events say.
    if (m_moveTimers.contains(action)) {
        return;
    }
    trigger(action);
    const QPointer<ShortcutService> self(this);
    m_moveTimers[action] = m_repeatTimers(moveRepeatInterval, [self, action] {
        if (self) {
            self->trigger(action);
        }
    });
}

void ShortcutService::trigger(ShortcutAction action) const
{
    if (ShortcutServiceDelegate *target = delegate()) {
        target->shortcutTriggered(action);
    }
}

bool ShortcutService::matchesEvent(const KeyEvent &event, const QString &key)
{
    const QStringList pieces = key.toLower()
                                   .replace(QLatin1String("cmdorctrl"), QLatin1String("cmd"))
                                   .split(u'+', Qt::SkipEmptyParts);

    KeyModifiers wanted;
    for (const QString &piece : pieces) {
        if (piece == QLatin1String("cmd")) {
            wanted |= KeyModifier::command;
        } else if (piece == QLatin1String("shift")) {
            wanted |= KeyModifier::shift;
        } else if (piece == QLatin1String("alt") || piece == QLatin1String("option")) {
            wanted |= KeyModifier::option;
        } else if (piece == QLatin1String("ctrl") || piece == QLatin1String("control")) {
            wanted |= KeyModifier::control;
        }
    }
    if ((event.modifiers & matchedModifiers) != wanted) {
        return false;
    }

    // An accelerator without a key word names no key at all; it must not
    // match the many keys that type nothing.
    if (pieces.isEmpty()) {
        return false;
    }
    const QString &word = pieces.last();
    const QString characters = event.characters.toLower();

    if (word == QLatin1String("\\") || word == QLatin1String("backslash")) {
        return characters == QLatin1String("\\");
    }
    struct NamedKey
    {
        QLatin1String word;
        KeyCode code;
    };
    static const std::array namedKeys{
        NamedKey{QLatin1String("up"), KeyCode::up},
        NamedKey{QLatin1String("down"), KeyCode::down},
        NamedKey{QLatin1String("left"), KeyCode::left},
        NamedKey{QLatin1String("right"), KeyCode::right},
        NamedKey{QLatin1String("space"), KeyCode::space},
        NamedKey{QLatin1String("enter"), KeyCode::returnKey},
        NamedKey{QLatin1String("return"), KeyCode::returnKey},
        NamedKey{QLatin1String("escape"), KeyCode::escape},
        NamedKey{QLatin1String("esc"), KeyCode::escape},
        NamedKey{QLatin1String("tab"), KeyCode::tab},
        NamedKey{QLatin1String("delete"), KeyCode::backspace},
        NamedKey{QLatin1String("backspace"), KeyCode::backspace},
    };
    for (const NamedKey &named : namedKeys) {
        if (word == named.word) {
            return event.keyCode == named.code;
        }
    }
    return characters == word;
}
