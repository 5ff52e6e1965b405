#pragma once

#include "App/AppPlatform.h"

#include <memory>
#include <optional>

class DesktopURLOpener;
class LinuxPermissions;
class PortalAppearance;
class PortalGlobalShortcuts;
class LinuxSystemSettings;
class QtLocalKeyMonitor;
class SessionScreenGrabber;
class SystemUpdateClock;
class SelectionOverlayWindowFactory;
class XdgAutostart;

// The program on a Linux desktop: the Secret Service, PulseAudio and Qt
// Multimedia, X11 key events and the desktop portal, the XDG folders and
// autostart.
class LinuxAppPlatform final : public AppPlatform
{
public:
    LinuxAppPlatform();
    ~LinuxAppPlatform() override;

    [[nodiscard]] BundleInfo bundle() override;
    [[nodiscard]] QString databaseFolder() override;
    [[nodiscard]] UserDefaults &userDefaults() override;
    [[nodiscard]] std::shared_ptr<KeychainService> makeKeychain(const QString &serviceName) override;
    [[nodiscard]] std::shared_ptr<ClerkHTTPExecutor> makeClerkExecutor() override;
    [[nodiscard]] std::shared_ptr<const MachineIdentity> makeMachineIdentity() override;
    [[nodiscard]] std::unique_ptr<SystemAudioSource> makeSystemAudioSource() override;
    [[nodiscard]] std::unique_ptr<MicrophoneSource> makeMicrophoneSource() override;
    [[nodiscard]] std::unique_ptr<AudioDeviceList> makeAudioDeviceList() override;
    [[nodiscard]] ScreenGrabber &screenGrabber() override;
    [[nodiscard]] SelectionOverlayFactory &selectionOverlays() override;
    [[nodiscard]] GlobalKeyMonitor &globalKeyMonitor() override;
    [[nodiscard]] LocalKeyMonitor &localKeyMonitor() override;
    // In a Wayland session, the desktop portal's GlobalShortcuts; it finds
    // out itself whether the portal offers them.
    [[nodiscard]] DesktopShortcuts *desktopShortcuts() override;
    [[nodiscard]] Permissions &permissions() override;
    [[nodiscard]] SystemSettings &systemSettings() override;
    [[nodiscard]] LoginItem &loginItem() override;
    [[nodiscard]] URLOpener &urlOpener() override;
    [[nodiscard]] SystemAppearance *systemAppearance() override;
    [[nodiscard]] std::unique_ptr<QNetworkAccessManager> makeUpdateNetwork() override;
    [[nodiscard]] UpdateClock &updateClock() override;
    [[nodiscard]] QString cacheFolder() override;
    [[nodiscard]] QString programFolder() override;
    void relaunchAfterQuit(const QString &executable) override;
    // The program to start once this one has ended, if any.
    [[nodiscard]] std::optional<QString> pendingRelaunch() const { return m_relaunch; }
    void terminate() override;
    [[noreturn]] void fatalStop(const QString &message) override;

private:
    BundleInfo m_bundle;
    std::unique_ptr<SessionScreenGrabber> m_screenGrabber;
    std::unique_ptr<SelectionOverlayWindowFactory> m_selectionOverlays;
    std::unique_ptr<GlobalKeyMonitor> m_globalKeyMonitor;
    std::unique_ptr<QtLocalKeyMonitor> m_localKeyMonitor;
    std::unique_ptr<PortalGlobalShortcuts> m_desktopShortcuts;
    std::unique_ptr<LinuxPermissions> m_permissions;
    std::unique_ptr<LinuxSystemSettings> m_systemSettings;
    std::unique_ptr<XdgAutostart> m_loginItem;
    std::unique_ptr<DesktopURLOpener> m_urlOpener;
    std::unique_ptr<PortalAppearance> m_appearance;
    std::unique_ptr<SystemUpdateClock> m_updateClock;
    std::optional<QString> m_relaunch;
};
