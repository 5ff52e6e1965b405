#pragma once

#include "Models/RawValue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The user's appearance and behaviour settings. Each group is stored as the
// UTF-8 bytes of one JSON object whose keys are the field names. Decoding is
// strict: a missing required key, a wrong type or an unknown enumeration text
// fails the whole group (DecodingError), so the caller can fall back to the
// group's default instead of a half-read value.

enum class AppTheme {
    light,
    dark,
    system,
};

template <>
struct RawValues<AppTheme>
{
    static constexpr std::array table{
        std::pair{AppTheme::light, "light"},
        std::pair{AppTheme::dark, "dark"},
        std::pair{AppTheme::system, "system"},
    };
};

// "auto" is a keyword here, hence the trailing underscore.
enum class ScreenshotMode {
    auto_,
    manual,
};

template <>
struct RawValues<ScreenshotMode>
{
    static constexpr std::array table{
        std::pair{ScreenshotMode::auto_, "auto"},
        std::pair{ScreenshotMode::manual, "manual"},
    };
};

enum class CursorType {
    invisible,
    default_,
    auto_,
};

template <>
struct RawValues<CursorType>
{
    static constexpr std::array table{
        std::pair{CursorType::invisible, "invisible"},
        std::pair{CursorType::default_, "default"},
        std::pair{CursorType::auto_, "auto"},
    };
};

struct AppIconState
{
    bool isVisible = false;

    [[nodiscard]] static AppIconState fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const AppIconState &, const AppIconState &) = default;
};

struct AlwaysOnTopState
{
    bool isEnabled = false;

    [[nodiscard]] static AlwaysOnTopState fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const AlwaysOnTopState &, const AlwaysOnTopState &) = default;
};

struct AutostartState
{
    bool isEnabled = false;

    [[nodiscard]] static AutostartState fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const AutostartState &, const AutostartState &) = default;
};

struct CursorState
{
    CursorType type = CursorType::invisible;

    [[nodiscard]] static CursorState fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const CursorState &, const CursorState &) = default;
};

struct ContentProtectedState
{
    bool isEnabled = false;

    [[nodiscard]] static ContentProtectedState fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const ContentProtectedState &, const ContentProtectedState &) = default;
};

struct CustomizableState
{
    AppIconState appIcon;
    AlwaysOnTopState alwaysOnTop;
    AutostartState autostart;
    CursorState cursor;
    ContentProtectedState contentProtected;

    [[nodiscard]] static CustomizableState fromJson(const QJsonObject &object);
    [[nodiscard]] static CustomizableState fromJsonData(const QByteArray &data);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QByteArray toJsonData() const;
    friend bool operator==(const CustomizableState &, const CustomizableState &) = default;
};

struct ScreenshotConfig
{
    ScreenshotMode mode = ScreenshotMode::auto_;
    QString autoPrompt;
    bool enabled = false;

    [[nodiscard]] static ScreenshotConfig fromJson(const QJsonObject &object);
    [[nodiscard]] static ScreenshotConfig fromJsonData(const QByteArray &data);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QByteArray toJsonData() const;
    friend bool operator==(const ScreenshotConfig &, const ScreenshotConfig &) = default;
};

struct ResponseSettings
{
    bool autoScroll = false;

    [[nodiscard]] static ResponseSettings fromJson(const QJsonObject &object);
    [[nodiscard]] static ResponseSettings fromJsonData(const QByteArray &data);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QByteArray toJsonData() const;
    friend bool operator==(const ResponseSettings &, const ResponseSettings &) = default;
};

// Both absent is the empty choice. Either key may be missing or null when
// decoding; an absent field is left out when encoding.
struct SelectedAudioDevices
{
    std::optional<QString> input = std::nullopt;
    std::optional<QString> output = std::nullopt;

    [[nodiscard]] static SelectedAudioDevices fromJson(const QJsonObject &object);
    [[nodiscard]] static SelectedAudioDevices fromJsonData(const QByteArray &data);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QByteArray toJsonData() const;
    friend bool operator==(const SelectedAudioDevices &, const SelectedAudioDevices &) = default;
};

// A row of the store's system_prompts table; the times are SQLite's
// date-and-time text as the store wrote them.
struct SystemPrompt
{
    qint64 id = 0;
    QString name;
    QString prompt;
    QString createdAt;
    QString updatedAt;

    friend bool operator==(const SystemPrompt &, const SystemPrompt &) = default;
};
