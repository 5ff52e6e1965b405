#pragma once

#include "Services/BundleInfo.h"
#include "Services/ShortcutService.h"
#include "Services/WebSocketService.h"

#include <QString>

#include <memory>

class AudioDeviceList;
class ClerkHTTPExecutor;
class DesktopShortcuts;
class GlobalKeyMonitor;
class KeychainService;
class LocalKeyMonitor;
class LoginItem;
class MachineIdentity;
class MicrophoneSource;
class QNetworkAccessManager;
class Permissions;
class ScreenGrabber;
class SelectionOverlayFactory;
class SystemAudioSource;
class SystemAppearance;
class SystemSettings;
class UpdateClock;
class URLOpener;
class UserDefaults;

// Everything the application delegate takes from the machine it runs on. The
// program composes it from the Linux layers; tests compose it from doubles.
// Each make function is called once, at launch, in the order the services are
// created; the references stay valid for the life of the platform, which
// outlives the delegate.
class AppPlatform
{
public:
    AppPlatform() = default;
    virtual ~AppPlatform() = default;
    AppPlatform(const AppPlatform &) = delete;
    AppPlatform &operator=(const AppPlatform &) = delete;

    // The program's information list.
    [[nodiscard]] virtual BundleInfo bundle() = 0;
    // Where "kestro.db" lives.
    [[nodiscard]] virtual QString databaseFolder() = 0;
    [[nodiscard]] virtual UserDefaults &userDefaults() = 0;
    [[nodiscard]] virtual std::shared_ptr<KeychainService> makeKeychain(const QString &serviceName) = 0;
    [[nodiscard]] virtual std::shared_ptr<ClerkHTTPExecutor> makeClerkExecutor() = 0;
    [[nodiscard]] virtual std::shared_ptr<const MachineIdentity> makeMachineIdentity() = 0;
    [[nodiscard]] virtual std::unique_ptr<SystemAudioSource> makeSystemAudioSource() = 0;
    [[nodiscard]] virtual std::unique_ptr<MicrophoneSource> makeMicrophoneSource() = 0;
    [[nodiscard]] virtual std::unique_ptr<AudioDeviceList> makeAudioDeviceList() = 0;
    [[nodiscard]] virtual ScreenGrabber &screenGrabber() = 0;
    [[nodiscard]] virtual SelectionOverlayFactory &selectionOverlays() = 0;
    [[nodiscard]] virtual GlobalKeyMonitor &globalKeyMonitor() = 0;
    [[nodiscard]] virtual LocalKeyMonitor &localKeyMonitor() = 0;
    // The global shortcuts the desktop itself delivers (a Wayland desktop's
    // portal); null where the key monitors are all there is.
    [[nodiscard]] virtual DesktopShortcuts *desktopShortcuts() { return nullptr; }
    [[nodiscard]] virtual ShortcutService::RepeatTimerFactory repeatTimers()
    {
        return ShortcutService::mainLoopTimers();
    }
    // The backend link's seconds, ping and deadlines.
    [[nodiscard]] virtual WebSocketTiming webSocketTiming() { return {}; }
    [[nodiscard]] virtual Permissions &permissions() = 0;
    [[nodiscard]] virtual SystemSettings &systemSettings() = 0;
    [[nodiscard]] virtual LoginItem &loginItem() = 0;
    [[nodiscard]] virtual URLOpener &urlOpener() = 0;
    // The desktop's light or dark preference; null where there is none.
    [[nodiscard]] virtual SystemAppearance *systemAppearance() = 0;

    // The software updates: their network access, the time of the automatic
    // checks, the folder downloads are kept in, and the running program's own
    // folder (the one an update replaces).
    [[nodiscard]] virtual std::unique_ptr<QNetworkAccessManager> makeUpdateNetwork() = 0;
    [[nodiscard]] virtual UpdateClock &updateClock() = 0;
    [[nodiscard]] virtual QString cacheFolder() = 0;
    [[nodiscard]] virtual QString programFolder() = 0;
    // The next end of the program starts the executable, once this program
    // has let go of everything a second start would find.
    virtual void relaunchAfterQuit(const QString &executable) = 0;

    // Ends the program's event loop: the quit.
    virtual void terminate() = 0;

    // Ends the program at once with the message; nothing after it runs.
    [[noreturn]] virtual void fatalStop(const QString &message) = 0;
};
