#pragma once

#include "Models/RawValue.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QMap>
#include <QString>

// The eleven global shortcuts. An action is stored and coded by its raw value.
enum class ShortcutAction {
    toggleDashboard,
    toggleWindow,
    focusInput,
    moveWindowUp,
    moveWindowDown,
    moveWindowLeft,
    moveWindowRight,
    systemAudio,
    audioRecording,
    screenshot,
    manualSendStop,
};

template <>
struct RawValues<ShortcutAction>
{
    static constexpr std::array table{
        std::pair{ShortcutAction::toggleDashboard, "toggle_dashboard"},
        std::pair{ShortcutAction::toggleWindow, "toggle_window"},
        std::pair{ShortcutAction::focusInput, "focus_input"},
        std::pair{ShortcutAction::moveWindowUp, "move_window_up"},
        std::pair{ShortcutAction::moveWindowDown, "move_window_down"},
        std::pair{ShortcutAction::moveWindowLeft, "move_window_left"},
        std::pair{ShortcutAction::moveWindowRight, "move_window_right"},
        std::pair{ShortcutAction::systemAudio, "system_audio"},
        std::pair{ShortcutAction::audioRecording, "audio_recording"},
        std::pair{ShortcutAction::screenshot, "screenshot"},
        std::pair{ShortcutAction::manualSendStop, "manual_send_stop"},
    };
};

[[nodiscard]] inline size_t qHash(ShortcutAction action, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(action), seed);
}

// The title and explanation shown on the shortcuts page, and the accelerator
// the action has until the user changes it.
[[nodiscard]] QString displayName(ShortcutAction action);
[[nodiscard]] QString description(ShortcutAction action);
[[nodiscard]] QString defaultAccelerator(ShortcutAction action);

struct ShortcutBinding
{
    // Raw value of the action; the map key of ShortcutsConfig decides what
    // triggers, this field only repeats it.
    QString action;
    // Accelerator text such as "CmdOrCtrl+Shift+D".
    QString key;
    bool enabled = false;

    [[nodiscard]] static ShortcutBinding fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const ShortcutBinding &, const ShortcutBinding &) = default;
};

struct ShortcutsConfig
{
    // Keyed by an action's raw value. A key that is no raw value is kept but
    // triggers nothing; a missing action simply has no binding.
    QMap<QString, ShortcutBinding> bindings;

    // Every action with its default accelerator, all enabled.
    [[nodiscard]] static ShortcutsConfig defaults();

    // Strict: one malformed binding fails the whole configuration.
    [[nodiscard]] static ShortcutsConfig fromJson(const QJsonObject &object);
    [[nodiscard]] static ShortcutsConfig fromJsonData(const QByteArray &data);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QByteArray toJsonData() const;
    friend bool operator==(const ShortcutsConfig &, const ShortcutsConfig &) = default;
};
