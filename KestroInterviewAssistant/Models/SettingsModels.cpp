#include "Models/SettingsModels.h"

#include "Models/JsonCoding.h"

namespace {

QJsonObject flag(const char *key, bool value)
{
    return {{QLatin1StringView(key), value}};
}

} // namespace

AppIconState AppIconState::fromJson(const QJsonObject &object)
{
    return {Json::requireBool(object, QStringLiteral("isVisible"))};
}

QJsonObject AppIconState::toJson() const
{
    return flag("isVisible", isVisible);
}

AlwaysOnTopState AlwaysOnTopState::fromJson(const QJsonObject &object)
{
    return {Json::requireBool(object, QStringLiteral("isEnabled"))};
}

QJsonObject AlwaysOnTopState::toJson() const
{
    return flag("isEnabled", isEnabled);
}

AutostartState AutostartState::fromJson(const QJsonObject &object)
{
    return {Json::requireBool(object, QStringLiteral("isEnabled"))};
}

QJsonObject AutostartState::toJson() const
{
    return flag("isEnabled", isEnabled);
}

CursorState CursorState::fromJson(const QJsonObject &object)
{
    return {Json::requireEnum<CursorType>(object, QStringLiteral("type"))};
}

QJsonObject CursorState::toJson() const
{
    return {{QStringLiteral("type"), rawValue(type)}};
}

ContentProtectedState ContentProtectedState::fromJson(const QJsonObject &object)
{
    return {Json::requireBool(object, QStringLiteral("isEnabled"))};
}

QJsonObject ContentProtectedState::toJson() const
{
    return flag("isEnabled", isEnabled);
}

CustomizableState CustomizableState::fromJson(const QJsonObject &object)
{
    return {
        AppIconState::fromJson(Json::requireObject(object, QStringLiteral("appIcon"))),
        AlwaysOnTopState::fromJson(Json::requireObject(object, QStringLiteral("alwaysOnTop"))),
        AutostartState::fromJson(Json::requireObject(object, QStringLiteral("autostart"))),
        CursorState::fromJson(Json::requireObject(object, QStringLiteral("cursor"))),
        ContentProtectedState::fromJson(Json::requireObject(object, QStringLiteral("contentProtected"))),
    };
}

CustomizableState CustomizableState::fromJsonData(const QByteArray &data)
{
    return fromJson(Json::parseObject(data));
}

QJsonObject CustomizableState::toJson() const
{
    return {
        {QStringLiteral("appIcon"), appIcon.toJson()},
        {QStringLiteral("alwaysOnTop"), alwaysOnTop.toJson()},
        {QStringLiteral("autostart"), autostart.toJson()},
        {QStringLiteral("cursor"), cursor.toJson()},
        {QStringLiteral("contentProtected"), contentProtected.toJson()},
    };
}

QByteArray CustomizableState::toJsonData() const
{
    return Json::compact(toJson());
}

ScreenshotConfig ScreenshotConfig::fromJson(const QJsonObject &object)
{
    return {
        Json::requireEnum<ScreenshotMode>(object, QStringLiteral("mode")),
        Json::requireString(object, QStringLiteral("autoPrompt")),
        Json::requireBool(object, QStringLiteral("enabled")),
    };
}

ScreenshotConfig ScreenshotConfig::fromJsonData(const QByteArray &data)
{
    return fromJson(Json::parseObject(data));
}

QJsonObject ScreenshotConfig::toJson() const
{
    return {
        {QStringLiteral("mode"), rawValue(mode)},
        {QStringLiteral("autoPrompt"), autoPrompt},
        {QStringLiteral("enabled"), enabled},
    };
}

QByteArray ScreenshotConfig::toJsonData() const
{
    return Json::compact(toJson());
}

ResponseSettings ResponseSettings::fromJson(const QJsonObject &object)
{
    return {Json::requireBool(object, QStringLiteral("autoScroll"))};
}

ResponseSettings ResponseSettings::fromJsonData(const QByteArray &data)
{
    return fromJson(Json::parseObject(data));
}

QJsonObject ResponseSettings::toJson() const
{
    return flag("autoScroll", autoScroll);
}

QByteArray ResponseSettings::toJsonData() const
{
    return Json::compact(toJson());
}

SelectedAudioDevices SelectedAudioDevices::fromJson(const QJsonObject &object)
{
    return {
        Json::optionalString(object, QStringLiteral("input")),
        Json::optionalString(object, QStringLiteral("output")),
    };
}

SelectedAudioDevices SelectedAudioDevices::fromJsonData(const QByteArray &data)
{
    return fromJson(Json::parseObject(data));
}

QJsonObject SelectedAudioDevices::toJson() const
{
    QJsonObject object;
    if (input) {
        object.insert(QStringLiteral("input"), *input);
    }
    if (output) {
        object.insert(QStringLiteral("output"), *output);
    }
    return object;
}

QByteArray SelectedAudioDevices::toJsonData() const
{
    return Json::compact(toJson());
}
