#include "ViewModels/SettingsViewModel.h"

#include "Models/JsonCoding.h"
#include "Platform/KeychainService.h"
#include "Platform/LoginItem.h"
#include "Platform/WindowSystem.h"
#include "Services/DatabaseService.h"
#include "Services/ProviderStore.h"
#include "Services/UserDefaults.h"
#include "Utilities/ConsoleLog.h"

namespace {

const QString themeKey = QStringLiteral("theme");
const QString transparencyKey = QStringLiteral("transparency");
const QString customizableKey = QStringLiteral("customizable");
const QString screenshotConfigKey = QStringLiteral("screenshot_config");
const QString responseSettingsKey = QStringLiteral("response_settings");
const QString kestroApiEnabledKey = QStringLiteral("kestro_api_enabled");
const QString systemPromptKey = QStringLiteral("system_prompt");
const QString selectedSystemPromptIdKey = QStringLiteral("selected_system_prompt_id");
const QString selectedAudioDevicesKey = QStringLiteral("selected_audio_devices");

// A stored group decoded as a whole, or its default.
template <typename T>
T loadGroup(const UserDefaults &defaults, const QString &key, T fallback)
{
    const std::optional<QByteArray> data = defaults.data(key);
    if (!data) {
        return fallback;
    }
    try {
        return T::fromJsonData(*data);
    } catch (const DecodingError &) {
        return fallback;
    }
}

} // namespace

SettingsViewModel::SettingsViewModel(DatabaseService &database, KeychainService &keychain,
                                     UserDefaults &defaults, WindowSystem &windowSystem, LoginItem &loginItem,
                                     QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_keychain(keychain)
    , m_defaults(defaults)
    , m_windowSystem(windowSystem)
    , m_loginItem(loginItem)
{
    // Loading only reads: nothing is written back and nothing is applied.
    m_theme =
        fromRawValue<AppTheme>(defaults.string(themeKey).value_or(QString())).value_or(AppTheme::system);
    const double transparency = defaults.doubleValue(transparencyKey);
    m_transparency = transparency == 0 ? 100 : transparency;
    m_kestroApiEnabled =
        defaults.contains(kestroApiEnabledKey) ? defaults.boolValue(kestroApiEnabledKey) : true;
    m_systemPromptText = defaults.string(systemPromptKey).value_or(QString());
    const qint64 promptId = defaults.integer(selectedSystemPromptIdKey);
    m_selectedSystemPromptId = promptId >= 1 ? std::optional<qint64>(promptId) : std::nullopt;

    m_customizable = loadGroup(defaults, customizableKey, defaultCustomizable());
    m_screenshotConfig = loadGroup(defaults, screenshotConfigKey, defaultScreenshotConfig());
    m_responseSettings = loadGroup(defaults, responseSettingsKey, defaultResponseSettings());
    m_customAiProviders = ProviderStore::readCustomAIProviders(defaults);
    m_selectedAIProvider =
        ProviderStore::readSelectedProvider(defaults, keychain, ProviderStore::selectedAIProviderKey);
    m_customSttProviders = ProviderStore::readCustomSTTProviders(defaults, keychain);
    m_selectedSttProvider =
        ProviderStore::readSelectedProvider(defaults, keychain, ProviderStore::selectedSTTProviderKey);
    m_selectedAudioDevices = loadGroup(defaults, selectedAudioDevicesKey, SelectedAudioDevices{});

    m_systemPrompts = database.getAllSystemPrompts();
}

CustomizableState SettingsViewModel::defaultCustomizable()
{
    return CustomizableState{
        AppIconState{true},          AlwaysOnTopState{false},
        AutostartState{false},       CursorState{CursorType::default_},
        ContentProtectedState{true},
    };
}

ScreenshotConfig SettingsViewModel::defaultScreenshotConfig()
{
    return ScreenshotConfig{ScreenshotMode::manual, QStringLiteral("Describe this screenshot"), true};
}

ResponseSettings SettingsViewModel::defaultResponseSettings()
{
    return ResponseSettings{true};
}

void SettingsViewModel::setTheme(AppTheme theme)
{
    m_theme = theme;
    Q_EMIT themeChanged();
    saveTheme();
}

void SettingsViewModel::setTransparency(double transparency)
{
    m_transparency = transparency;
    Q_EMIT transparencyChanged();
    m_defaults.set(transparencyKey, transparency);
}

void SettingsViewModel::setCustomizable(const CustomizableState &customizable)
{
    m_customizable = customizable;
    Q_EMIT customizableChanged();
    saveCustomizable();
}

void SettingsViewModel::setScreenshotConfig(const ScreenshotConfig &config)
{
    m_screenshotConfig = config;
    Q_EMIT screenshotConfigChanged();
    saveScreenshotConfig();
}

void SettingsViewModel::setResponseSettings(const ResponseSettings &settings)
{
    m_responseSettings = settings;
    Q_EMIT responseSettingsChanged();
    saveResponseSettings();
}

void SettingsViewModel::setKestroApiEnabled(bool enabled)
{
    m_kestroApiEnabled = enabled;
    Q_EMIT kestroApiEnabledChanged();
    m_defaults.set(kestroApiEnabledKey, enabled);
}

void SettingsViewModel::setSelectedAudioDevices(const SelectedAudioDevices &devices)
{
    m_selectedAudioDevices = devices;
    Q_EMIT selectedAudioDevicesChanged();
}

void SettingsViewModel::saveTheme()
{
    m_defaults.set(themeKey, rawValue(m_theme));
    m_windowSystem.setAppearance(m_theme);
}

void SettingsViewModel::saveCustomizable()
{
    m_defaults.setData(customizableKey, m_customizable.toJsonData());
}

void SettingsViewModel::saveScreenshotConfig()
{
    m_defaults.setData(screenshotConfigKey, m_screenshotConfig.toJsonData());
}

void SettingsViewModel::saveResponseSettings()
{
    m_defaults.setData(responseSettingsKey, m_responseSettings.toJsonData());
}

void SettingsViewModel::saveAudioDevices()
{
    m_defaults.setData(selectedAudioDevicesKey, m_selectedAudioDevices.toJsonData());
}

bool SettingsViewModel::toggleFlag(bool &(*flag)(CustomizableState &))
{
    CustomizableState state = m_customizable;
    bool &value = flag(state);
    value = !value;
    const bool enabled = value;
    setCustomizable(state);
    return enabled;
}

void SettingsViewModel::toggleAppIconVisibility()
{
    m_windowSystem.setDockIconVisible(
        toggleFlag([](CustomizableState &s) -> bool & { return s.appIcon.isVisible; }));
}

void SettingsViewModel::toggleAlwaysOnTop()
{
    m_windowSystem.setPanelFloating(
        toggleFlag([](CustomizableState &s) -> bool & { return s.alwaysOnTop.isEnabled; }));
}

void SettingsViewModel::toggleContentProtected()
{
    m_windowSystem.setContentProtected(
        toggleFlag([](CustomizableState &s) -> bool & { return s.contentProtected.isEnabled; }));
}

void SettingsViewModel::toggleAutostart()
{
    const bool enabled = toggleFlag([](CustomizableState &s) -> bool & { return s.autostart.isEnabled; });
    // The flag stays as set even when the system refuses, so the switch and
    // the login item can disagree until the next toggle.
    try {
        if (enabled) {
            m_loginItem.registerItem();
        } else {
            m_loginItem.unregisterItem();
        }
    } catch (const LoginItemError &error) {
        printLine(QStringLiteral("[Settings] Autostart error: ") + error.description());
    }
}
