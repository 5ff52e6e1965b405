#include "Views/Dashboard/SettingsPagePresenter.h"

#include <cmath>

SettingsPagePresenter::SettingsPagePresenter(QObject *parent)
    : Presenter(parent)
{}

QString SettingsPagePresenter::percentLabel(double value)
{
    return QString::number(static_cast<long long>(std::trunc(value))) + QLatin1Char('%');
}

void SettingsPagePresenter::setSettings(SettingsViewModel *settings)
{
    m_settings = settings;
    watch({follow(settings, &SettingsViewModel::themeChanged, &SettingsViewModel::transparencyChanged,
                  &SettingsViewModel::customizableChanged)});
}

QStringList SettingsPagePresenter::themeLabels() const
{
    return {QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")};
}

int SettingsPagePresenter::themeIndex() const
{
    return m_settings ? static_cast<int>(m_settings->theme()) : static_cast<int>(AppTheme::system);
}

void SettingsPagePresenter::setThemeIndex(int index)
{
    const auto themes = allCases<AppTheme>();
    if (m_settings && index >= 0 && index < static_cast<int>(themes.size())) {
        m_settings->setTheme(themes[static_cast<size_t>(index)]);
    }
}

double SettingsPagePresenter::transparency() const
{
    return m_settings ? m_settings->transparency() : maximumTransparency;
}

void SettingsPagePresenter::setTransparency(double value)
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

bool SettingsPagePresenter::showAppIcon() const
{
    return m_settings && m_settings->customizable().appIcon.isVisible;
}

bool SettingsPagePresenter::alwaysOnTop() const
{
    return m_settings && m_settings->customizable().alwaysOnTop.isEnabled;
}

bool SettingsPagePresenter::contentProtected() const
{
    return m_settings && m_settings->customizable().contentProtected.isEnabled;
}

bool SettingsPagePresenter::launchAtLogin() const
{
    return m_settings && m_settings->customizable().autostart.isEnabled;
}

void SettingsPagePresenter::toggleAppIconVisibility()
{
    if (m_settings) {
        m_settings->toggleAppIconVisibility();
    }
}

void SettingsPagePresenter::toggleAlwaysOnTop()
{
    if (m_settings) {
        m_settings->toggleAlwaysOnTop();
    }
}

void SettingsPagePresenter::toggleContentProtected()
{
    if (m_settings) {
        m_settings->toggleContentProtected();
    }
}

void SettingsPagePresenter::toggleAutostart()
{
    if (m_settings) {
        m_settings->toggleAutostart();
    }
}
