#include "Platform/Linux/LinuxPermissions.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPermissions, "kestro.permissions")

LinuxPermissions::LinuxPermissions(std::unique_ptr<MicrophoneSource> probe)
    : m_probe(std::move(probe))
{}

MicrophoneAuthorization LinuxPermissions::microphoneAuthorization()
{
    const std::optional<AudioDevice> device = m_probe->defaultDevice();
    if (!device) {
        qCInfo(lcPermissions).noquote() << QStringLiteral("[Permissions] No microphone input found");
        return MicrophoneAuthorization::denied;
    }
    try {
        m_probe->start(*device, [](const AudioBuffer &) {});
    } catch (const AudioPlatformError &error) {
        qCInfo(lcPermissions).noquote()
            << QStringLiteral("[Permissions] Microphone does not open: %1").arg(error.localizedDescription());
        return MicrophoneAuthorization::denied;
    }
    m_probe->stop();
    return MicrophoneAuthorization::authorized;
}

QCoro::Task<bool> LinuxPermissions::requestMicrophoneAccess()
{
    // Nothing to prompt for: the answer is whether the input opens now.
    co_return microphoneAuthorization() == MicrophoneAuthorization::authorized;
}
