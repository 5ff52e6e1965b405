#include "Platform/Linux/LinuxSystemSettings.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSystemSettings, "kestro.systemsettings")

namespace {

bool startDetached(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    return !path.isEmpty() && QProcess::startDetached(path, arguments);
}

} // namespace

LinuxSystemSettings::LinuxSystemSettings(QString desktop, Launcher launcher)
    : m_desktop(std::move(desktop))
    , m_launcher(launcher ? std::move(launcher) : Launcher(&startDetached))
{}

std::optional<LinuxSystemSettings::Command> LinuxSystemSettings::commandFor(const QString &desktop,
                                                                            const QString &anchor)
{
    const QStringList names = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto is = [&names](const char *name) {
        return names.contains(QLatin1String(name), Qt::CaseInsensitive);
    };
    if (is("GNOME") || is("Unity")) {
        if (anchor == privacyMicrophone) {
            return Command{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}};
        }
        if (anchor == privacyScreenCapture) {
            return Command{QStringLiteral("gnome-control-center"), {QStringLiteral("privacy")}};
        }
    }
    if (is("KDE") && anchor == privacyMicrophone) {
        return Command{QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}};
    }
    return std::nullopt;
}

void LinuxSystemSettings::openPrivacyPane(const QString &anchor)
{
    const std::optional<Command> command = commandFor(m_desktop, anchor);
    if (!command) {
        qCInfo(lcSystemSettings).noquote()
            << QStringLiteral("[SystemSettings] No settings page known for %1 on this desktop").arg(anchor);
        return;
    }
    if (!m_launcher(command->program, command->arguments)) {
        qCInfo(lcSystemSettings).noquote()
            << QStringLiteral("[SystemSettings] Could not start %1 for %2").arg(command->program, anchor);
    }
}
