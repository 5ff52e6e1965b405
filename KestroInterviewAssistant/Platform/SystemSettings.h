#pragma once

#include <QString>

// Opens the page of the desktop's settings where the user grants a
// permission, named by its privacy anchor.
class SystemSettings
{
public:
    static inline const QString privacyMicrophone = QStringLiteral("Privacy_Microphone");
    static inline const QString privacyScreenCapture = QStringLiteral("Privacy_ScreenCapture");

    SystemSettings() = default;
    virtual ~SystemSettings() = default;
    SystemSettings(const SystemSettings &) = delete;
    SystemSettings &operator=(const SystemSettings &) = delete;

    // Returns at once; a page that cannot be opened is only logged.
    virtual void openPrivacyPane(const QString &anchor) = 0;
};
