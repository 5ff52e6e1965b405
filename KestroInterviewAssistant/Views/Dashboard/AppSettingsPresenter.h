#pragma once

#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The settings page: the theme, the overlay's transparency and the four
// behaviour switches, each read from the settings on every change and
// written back through them; the page keeps nothing of its own.
class AppSettingsPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsViewModel *settings READ settings WRITE setSettings NOTIFY inputsChanged)

    // "Light", "Dark", "System".
    Q_PROPERTY(QStringList themeLabels READ themeLabels CONSTANT)
    Q_PROPERTY(int themeIndex READ themeIndex WRITE setThemeIndex NOTIFY stateChanged)
    Q_PROPERTY(double transparency READ transparency WRITE setTransparency NOTIFY stateChanged)
    Q_PROPERTY(QString transparencyLabel READ transparencyLabel NOTIFY stateChanged)
    Q_PROPERTY(bool showAppIcon READ showAppIcon NOTIFY stateChanged)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop NOTIFY stateChanged)
    Q_PROPERTY(bool contentProtected READ contentProtected NOTIFY stateChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY stateChanged)

public:
    static constexpr double minimumTransparency = 20;
    static constexpr double maximumTransparency = 100;
    static constexpr double transparencyStep = 5;

    explicit AppSettingsPresenter(QObject *parent = nullptr);

    // The whole number of percent, then "%".
    [[nodiscard]] static QString percentLabel(double value);

    [[nodiscard]] SettingsViewModel *settings() const { return m_settings; }
    void setSettings(SettingsViewModel *settings);

    [[nodiscard]] QStringList themeLabels() const;
    [[nodiscard]] int themeIndex() const;
    void setThemeIndex(int index);
    [[nodiscard]] double transparency() const;
    void setTransparency(double value);
    [[nodiscard]] QString transparencyLabel() const { return percentLabel(transparency()); }
    [[nodiscard]] bool showAppIcon() const;
    [[nodiscard]] bool alwaysOnTop() const;
    [[nodiscard]] bool contentProtected() const;
    [[nodiscard]] bool launchAtLogin() const;

    Q_INVOKABLE void toggleAppIconVisibility();
    Q_INVOKABLE void toggleAlwaysOnTop();
    Q_INVOKABLE void toggleContentProtected();
    Q_INVOKABLE void toggleAutostart();

private:
    QPointer<SettingsViewModel> m_settings;
};
