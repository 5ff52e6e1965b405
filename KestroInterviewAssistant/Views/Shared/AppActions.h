#pragma once

#include "Services/ShortcutService.h"
#include "Services/UpdaterService.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class DatabaseService;
class KestroAPIService;
class SystemSettings;
class UrlOpener;
class UserDefaults;

class AudioCaptureService;

// What some pages use of the program directly. No service is owned; each
// outlives the views.
struct AppServices
{
    DatabaseService *database = nullptr;
    KestroAPIService *api = nullptr;
    AudioCaptureService *audio = nullptr;
    ShortcutService *shortcuts = nullptr;
    UpdaterService *updater = nullptr;
    // The backend address when nothing is stored.
    QString defaultBackendURL;
    // The stand-in backend of this run, if any: it is what is in effect.
    QString standInBackendURL;
};

// What the views ask of the program as a whole: the application delegate
// answers the requests, and the user-defaults flag of the onboarding offer
// lives here.
class AppActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    // The program's version for the dashboard; an en dash when unknown.
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(bool hasSeenOnboardingVideo READ hasSeenOnboardingVideo NOTIFY hasSeenOnboardingVideoChanged)
    Q_PROPERTY(UpdaterService *updaterService READ updaterService CONSTANT)
    Q_PROPERTY(ShortcutService *shortcutService READ shortcutService CONSTANT)

public:
    static inline const QString hasSeenOnboardingVideoKey = QStringLiteral("hasSeenOnboardingVideo");

    // Neither the store nor the opener is owned.
    AppActions(QString appVersion, UserDefaults &defaults, UrlOpener &urlOpener, SystemSettings &systemSettings,
               QUrl onboardingVideoURL, AppServices services = {}, QObject *parent = nullptr);

    [[nodiscard]] QString appVersion() const { return m_appVersion; }
    [[nodiscard]] bool hasSeenOnboardingVideo() const;
    [[nodiscard]] const AppServices &services() const { return m_services; }
    [[nodiscard]] UpdaterService *updaterService() const { return m_services.updater; }
    [[nodiscard]] ShortcutService *shortcutService() const { return m_services.shortcuts; }

    Q_INVOKABLE void showDashboard() { Q_EMIT showDashboardRequested(); }
    Q_INVOKABLE void quit() { Q_EMIT quitRequested(); }
    // Opens the onboarding video in the browser; the offer is then seen.
    Q_INVOKABLE void openOnboardingVideo();
    Q_INVOKABLE void dismissOnboarding();
    // Opens a web page (http or https only).
    Q_INVOKABLE void openWebPage(const QUrl &url);
    // Opens the desktop's settings page for a privacy anchor.
    Q_INVOKABLE void openPrivacyPane(const QString &anchor);

Q_SIGNALS:
    void showDashboardRequested();
    void quitRequested();
    void hasSeenOnboardingVideoChanged();

private:
    QString m_appVersion;
    UserDefaults &m_defaults;
    UrlOpener &m_urlOpener;
    SystemSettings &m_systemSettings;
    QUrl m_onboardingVideoURL;
    AppServices m_services;
};
