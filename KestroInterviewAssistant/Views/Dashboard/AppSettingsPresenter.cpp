#include "Views/Dashboard/AppSettingsPresenter.h"

#include <cmath>

AppSettingsPresenter::AppSettingsPresenter(QObject *parent)
    : Presenter(parent)
{}

QString AppSettingsPresenter::percentLabel(double value)
{
    return QString::number(static_cast<long long>(std::trunc(value))) + QLatin1Char('%');
}

void AppSettingsPresenter::setSettings(SettingsViewModel *settings)
{
    m_settings = settings;
    watch({follow(settings, &SettingsViewModel::themeChanged, &SettingsViewModel::transparencyChanged,
                  &SettingsViewModel::customizableChanged)});
}

QStringList AppSettingsPresenter::themeLabels() const
{
    return {QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")};
}

int AppSettingsPresenter::themeIndex() const
{
    return m_settings ? static_cast<int>(m_settings->theme()) : static_cast<int>(AppTheme::system);
}

void AppSettingsPresenter::setThemeIndex(int index)
{
    const auto themes = allCases<AppTheme>();
    if (m_settings && index >= 0 && index < static_cast<int>(themes.size())) {
        m_settings->setTheme(themes[static_cast<size_t>(index)]);
    }
}

double AppSettingsPresenter::transparency() const
{
    return m_settings ? m_settings->transparency() : maximumTransparency;
}

void AppSettingsPresenter::setTransparency(double value)
{
    if (!m_settings || !std::isfinite(value)) {
        return;
    }
    // What the slider can produce: a multiple of its step within its range.
    const double stepped = std::round(value / transparencyStep) * transparencyStep;
    const double kept = std::clamp(stepped, minimumTransparency, maximumTransparency);
    if (kept != m_settings->transparency()) {
        m_settings->setTransparency(kept);
    }
}

bool AppSettingsPresenter::showAppIcon() const
{
    return m_settings && m_settings->customizable().appIcon.isVisible;
}

bool AppSettingsPresenter::alwaysOnTop() const
{
    return m_settings && m_settings->customizable().alwaysOnTop.isEnabled;
}

bool AppSettingsPresenter::contentProtected() const
{
    return m_settings && m_settings->customizable().contentProtected.isEnabled;
}

bool AppSettingsPresenter::launchAtLogin() const
{
    return m_settings && m_settings->customizable().autostart.isEnabled;
}

void AppSettingsPresenter::toggleAppIconVisibility()
{
    if (m_settings) {
        m_settings->toggleAppIconVisibility();
    }
}

void AppSettingsPresenter::toggleAlwaysOnTop()
{
    if (m_settings) {
        m_settings->toggleAlwaysOnTop();
    }
}

void AppSettingsPresenter::toggleContentProtected()
{
    if (m_settings) {
        m_settings->toggleContentProtected();
    }
}

void AppSettingsPresenter::toggleAutostart()
{
    if (m_settings) {
        m_settings->toggleAutostart();
    }
}
