#include "Views/Shared/AppActions.h"

#include "Platform/SystemSettings.h"
#include "Platform/URLOpener.h"
#include "Services/UserDefaults.h"

AppActions::AppActions(QString appVersion, UserDefaults &defaults, URLOpener &urlOpener,
                       SystemSettings &systemSettings, QUrl onboardingVideoURL, QObject *parent)
    : QObject(parent)
    , m_appVersion(std::move(appVersion))
    , m_defaults(defaults)
    , m_urlOpener(urlOpener)
    , m_systemSettings(systemSettings)
    , m_onboardingVideoURL(std::move(onboardingVideoURL))
{}

bool AppActions::hasSeenOnboardingVideo() const
{
    return m_defaults.boolValue(hasSeenOnboardingVideoKey);
}

void AppActions::openOnboardingVideo()
{
    openWebPage(m_onboardingVideoURL);
    dismissOnboarding();
}

void AppActions::dismissOnboarding()
{
    m_defaults.set(hasSeenOnboardingVideoKey, true);
    Q_EMIT hasSeenOnboardingVideoChanged();
}

void AppActions::openWebPage(const QUrl &url)
{
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
        m_urlOpener.open(url);
    }
}

void AppActions::openPrivacyPane(const QString &anchor)
{
    m_systemSettings.openPrivacyPane(anchor);
}
