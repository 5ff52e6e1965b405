#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class SystemSettings;
class URLOpener;
class UserDefaults;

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

public:
    static inline const QString hasSeenOnboardingVideoKey = QStringLiteral("hasSeenOnboardingVideo");

    // Neither the store nor the opener is owned.
    AppActions(QString appVersion, UserDefaults &defaults, URLOpener &urlOpener,
               SystemSettings &systemSettings, QUrl onboardingVideoURL, QObject *parent = nullptr);

    [[nodiscard]] QString appVersion() const { return m_appVersion; }
    [[nodiscard]] bool hasSeenOnboardingVideo() const;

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
    URLOpener &m_urlOpener;
    SystemSettings &m_systemSettings;
    QUrl m_onboardingVideoURL;
};
