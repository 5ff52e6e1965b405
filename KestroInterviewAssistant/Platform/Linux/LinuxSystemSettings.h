#pragma once

#include "Platform/SystemSettings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The sound or privacy page of the desktop's own settings program, where the
// desktop is one we know (GNOME, KDE Plasma); elsewhere a log line.
class LinuxSystemSettings final : public SystemSettings
{
public:
    // Starts a program detached; false when it could not be started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

    struct Command
    {
        QString program;
        QStringList arguments;

        friend bool operator==(const Command &, const Command &) = default;
    };

    // The desktop is a value of XDG_CURRENT_DESKTOP (names separated by
    // colons). Without a launcher, programs found on the PATH are started
    // with QProcess::startDetached.
    explicit LinuxSystemSettings(QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                 Launcher launcher = {});

    // The fixed command that opens the page for the anchor on that desktop;
    // none when we know of no such page.
    [[nodiscard]] static std::optional<Command> commandFor(const QString &desktop, const QString &anchor);

    void openPrivacyPane(const QString &anchor) override;

private:
    QString m_desktop;
    Launcher m_launcher;
};
