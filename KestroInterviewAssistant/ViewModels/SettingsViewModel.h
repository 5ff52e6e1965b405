#pragma once

#include "Models/ProviderModels.h"
#include "Models/SettingsModels.h"

#include <QList>
#include <QObject>

#include <optional>

class DatabaseService;
class KeychainService;
class LoginItem;
class UserDefaults;
class WindowSystem;

// The user's settings shared by the overlay and the dashboard. Every group is
// loaded once from the user-defaults store (a missing or unreadable group
// takes its default as a whole) and written back the moment it is assigned,
// also when the value repeats.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppTheme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(double transparency READ transparency WRITE setTransparency NOTIFY transparencyChanged)
    Q_PROPERTY(
        CustomizableState customizable READ customizable WRITE setCustomizable NOTIFY customizableChanged)
    Q_PROPERTY(ScreenshotConfig screenshotConfig READ screenshotConfig WRITE setScreenshotConfig NOTIFY
                   screenshotConfigChanged)
    Q_PROPERTY(ResponseSettings responseSettings READ responseSettings WRITE setResponseSettings NOTIFY
                   responseSettingsChanged)
    Q_PROPERTY(
        bool kestroApiEnabled READ kestroApiEnabled WRITE setKestroApiEnabled NOTIFY kestroApiEnabledChanged)
    Q_PROPERTY(SelectedAudioDevices selectedAudioDevices READ selectedAudioDevices WRITE
                   setSelectedAudioDevices NOTIFY selectedAudioDevicesChanged)

public:
    SettingsViewModel(DatabaseService &database, KeychainService &keychain, UserDefaults &defaults,
                      WindowSystem &windowSystem, LoginItem &loginItem, QObject *parent = nullptr);

    // The values a group takes when it is absent or cannot be read.
    [[nodiscard]] static CustomizableState defaultCustomizable();
    [[nodiscard]] static ScreenshotConfig defaultScreenshotConfig();
    [[nodiscard]] static ResponseSettings defaultResponseSettings();

    [[nodiscard]] AppTheme theme() const { return m_theme; }
    void setTheme(AppTheme theme);
    [[nodiscard]] double transparency() const { return m_transparency; }
    void setTransparency(double transparency);
    [[nodiscard]] CustomizableState customizable() const { return m_customizable; }
    void setCustomizable(const CustomizableState &customizable);
    [[nodiscard]] ScreenshotConfig screenshotConfig() const { return m_screenshotConfig; }
    void setScreenshotConfig(const ScreenshotConfig &config);
    [[nodiscard]] ResponseSettings responseSettings() const { return m_responseSettings; }
    void setResponseSettings(const ResponseSettings &settings);
    [[nodiscard]] bool kestroApiEnabled() const { return m_kestroApiEnabled; }
    void setKestroApiEnabled(bool enabled);
    // Changing the device choice stores nothing until saveAudioDevices().
    [[nodiscard]] SelectedAudioDevices selectedAudioDevices() const { return m_selectedAudioDevices; }
    void setSelectedAudioDevices(const SelectedAudioDevices &devices);

    // Read once at start; nothing in the program writes them.
    [[nodiscard]] QList<SystemPrompt> systemPrompts() const { return m_systemPrompts; }
    [[nodiscard]] std::optional<qint64> selectedSystemPromptId() const { return m_selectedSystemPromptId; }
    [[nodiscard]] QString systemPromptText() const { return m_systemPromptText; }
    [[nodiscard]] QList<CustomAIProvider> customAiProviders() const { return m_customAiProviders; }
    [[nodiscard]] std::optional<SelectedProvider> selectedAIProvider() const { return m_selectedAIProvider; }
    [[nodiscard]] QList<CustomSTTProvider> customSttProviders() const { return m_customSttProviders; }
    [[nodiscard]] std::optional<SelectedProvider> selectedSttProvider() const
    {
        return m_selectedSttProvider;
    }

    [[nodiscard]] DatabaseService &database() const { return m_database; }
    [[nodiscard]] KeychainService &keychain() const { return m_keychain; }

    Q_INVOKABLE void toggleAppIconVisibility();
    Q_INVOKABLE void toggleAlwaysOnTop();
    Q_INVOKABLE void toggleContentProtected();
    Q_INVOKABLE void toggleAutostart();
    Q_INVOKABLE void saveAudioDevices();

Q_SIGNALS:
    void themeChanged();
    void transparencyChanged();
    void customizableChanged();
    void screenshotConfigChanged();
    void responseSettingsChanged();
    void kestroApiEnabledChanged();
    void selectedAudioDevicesChanged();

private:
    void saveTheme();
    void saveCustomizable();
    void saveScreenshotConfig();
    void saveResponseSettings();
    // Inverts one flag of customizable, stores the group and gives the new value.
    bool toggleFlag(bool &(*flag)(CustomizableState &));

    DatabaseService &m_database;
    KeychainService &m_keychain;
    UserDefaults &m_defaults;
    WindowSystem &m_windowSystem;
    LoginItem &m_loginItem;

    AppTheme m_theme = AppTheme::system;
    double m_transparency = 100;
    CustomizableState m_customizable;
    ScreenshotConfig m_screenshotConfig;
    ResponseSettings m_responseSettings;
    bool m_kestroApiEnabled = true;
    QList<SystemPrompt> m_systemPrompts;
    std::optional<qint64> m_selectedSystemPromptId;
    QString m_systemPromptText;
    QList<CustomAIProvider> m_customAiProviders;
    std::optional<SelectedProvider> m_selectedAIProvider;
    QList<CustomSTTProvider> m_customSttProviders;
    std::optional<SelectedProvider> m_selectedSttProvider;
    SelectedAudioDevices m_selectedAudioDevices;
};
