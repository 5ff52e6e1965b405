#include "Models/ShortcutModels.h"

#include "Models/JsonCoding.h"

namespace {

struct ActionTexts
{
    const char *displayName;
    const char *description;
    const char *defaultAccelerator;
};

ActionTexts textsOf(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::toggleDashboard:
        return {"Toggle Dashboard", "Show or hide the dashboard window", "CmdOrCtrl+Shift+D"};
    case ShortcutAction::toggleWindow:
        return {"Toggle Window", "Show or hide the floating bar", "CmdOrCtrl+\\"};
    case ShortcutAction::focusInput:
        return {"Focus Input", "Show the bar and focus the text input", "CmdOrCtrl+Shift+I"};
    case ShortcutAction::moveWindowUp:
        return {"Move Window Up", "Move the floating bar up", "CmdOrCtrl+Up"};
    case ShortcutAction::moveWindowDown:
        return {"Move Window Down", "Move the floating bar down", "CmdOrCtrl+Down"};
    case ShortcutAction::moveWindowLeft:
        return {"Move Window Left", "Move the floating bar left", "CmdOrCtrl+Left"};
    case ShortcutAction::moveWindowRight:
        return {"Move Window Right", "Move the floating bar right", "CmdOrCtrl+Right"};
    case ShortcutAction::systemAudio:
        return {"System Audio", "Toggle system audio capture", "CmdOrCtrl+Shift+M"};
    case ShortcutAction::audioRecording:
        return {"Audio Recording", "Start or stop mic recording", "CmdOrCtrl+Shift+A"};
    case ShortcutAction::screenshot:
        return {"Screenshot", "Capture a screenshot", "CmdOrCtrl+Shift+S"};
    case ShortcutAction::manualSendStop:
        return {"Manual Send (Stop Speech)",
                "When manual mode is on, sends candidate_speech_stop to trigger the assistant response.",
                "space"};
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

QString displayName(ShortcutAction action)
{
    return QString::fromUtf8(textsOf(action).displayName);
}

QString description(ShortcutAction action)
{
    return QString::fromUtf8(textsOf(action).description);
}

QString defaultAccelerator(ShortcutAction action)
{
    return QString::fromUtf8(textsOf(action).defaultAccelerator);
}

ShortcutBinding ShortcutBinding::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("action")),
        Json::requireString(object, QStringLiteral("key")),
        Json::requireBool(object, QStringLiteral("enabled")),
    };
}

QJsonObject ShortcutBinding::toJson() const
{
    return {
        {QStringLiteral("action"), action},
        {QStringLiteral("key"), key},
        {QStringLiteral("enabled"), enabled},
    };
}

ShortcutsConfig ShortcutsConfig::defaults()
{
    ShortcutsConfig config;
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        const QString raw = rawValue(action);
        config.bindings.insert(raw, {raw, defaultAccelerator(action), true});
    }
    return config;
}

ShortcutsConfig ShortcutsConfig::fromJson(const QJsonObject &object)
{
    const QJsonObject members = Json::requireObject(object, QStringLiteral("bindings"));
    ShortcutsConfig config;
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        config.bindings.insert(it.key(), ShortcutBinding::fromJson(Json::asObject(it.value(), it.key())));
    }
    return config;
}

ShortcutsConfig ShortcutsConfig::fromJsonData(const QByteArray &data)
{
    return fromJson(Json::parseObject(data));
}

QJsonObject ShortcutsConfig::toJson() const
{
    QJsonObject members;
    for (auto it = bindings.constBegin(); it != bindings.constEnd(); ++it) {
        members.insert(it.key(), it->toJson());
    }
    return {{QStringLiteral("bindings"), members}};
}

QByteArray ShortcutsConfig::toJsonData() const
{
    return Json::compact(toJson());
}
