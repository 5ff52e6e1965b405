#include "App/LinuxAppPlatform.h"

#include "Platform/Linux/DesktopURLOpener.h"
#include "Platform/Linux/LinuxMachineIdentity.h"
#include "Platform/Linux/LinuxPermissions.h"
#include "Platform/Linux/LinuxSystemSettings.h"
#include "Platform/Linux/PortalAppearance.h"
#include "Platform/Linux/PortalGlobalShortcuts.h"
#include "Platform/Linux/PulseDeviceList.h"
#include "Platform/Linux/PulseMicrophoneSource.h"
#include "Platform/Linux/PulseSystemAudioSource.h"
#include "Platform/Linux/QtLocalKeyMonitor.h"
#include "Platform/Linux/SecretServiceKeychain.h"
#include "Platform/Linux/SessionScreenGrabber.h"
#include "Platform/Linux/X11GlobalKeyMonitor.h"
#include "Platform/Linux/XdgAutostart.h"
#include "Services/ClerkHTTPExecutor.h"
#include "Services/UpdateClock.h"
#include "Services/UserDefaults.h"
#include "Utilities/AppIdentity.h"
#include "Windows/SelectionOverlayWindow.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <cstdio>
#include <cstdlib>

LinuxAppPlatform::LinuxAppPlatform()
    : m_bundle(BundleInfo::main())
    , m_screenGrabber(std::make_unique<SessionScreenGrabber>())
    , m_selectionOverlays(std::make_unique<SelectionOverlayWindowFactory>())
    , m_globalKeyMonitor(makeGlobalKeyMonitor())
    , m_localKeyMonitor(std::make_unique<QtLocalKeyMonitor>())
    , m_permissions(std::make_unique<LinuxPermissions>())
    , m_systemSettings(std::make_unique<LinuxSystemSettings>())
    , m_loginItem(std::make_unique<XdgAutostart>(AppIdentity::configFolder(),
                                                 QCoreApplication::applicationFilePath()))
    , m_urlOpener(std::make_unique<DesktopURLOpener>())
    , m_appearance(std::make_unique<PortalAppearance>())
    , m_updateClock(std::make_unique<SystemUpdateClock>())
{}

LinuxAppPlatform::~LinuxAppPlatform() = default;

BundleInfo LinuxAppPlatform::bundle()
{
    return m_bundle;
}

QString LinuxAppPlatform::databaseFolder()
{
    return AppIdentity::dataFolder();
}

UserDefaults &LinuxAppPlatform::userDefaults()
{
    return UserDefaults::standard();
}

std::shared_ptr<KeychainService> LinuxAppPlatform::makeKeychain(const QString &serviceName)
{
    return std::make_shared<SecretServiceKeychain>(serviceName);
}

std::shared_ptr<ClerkHTTPExecutor> LinuxAppPlatform::makeClerkExecutor()
{
    return std::make_shared<URLSessionClerkExecutor>();
}

std::shared_ptr<const MachineIdentity> LinuxAppPlatform::makeMachineIdentity()
{
    return std::make_shared<LinuxMachineIdentity>();
}

std::unique_ptr<SystemAudioSource> LinuxAppPlatform::makeSystemAudioSource()
{
    return std::make_unique<PulseSystemAudioSource>();
}

std::unique_ptr<MicrophoneSource> LinuxAppPlatform::makeMicrophoneSource()
{
    return std::make_unique<PulseMicrophoneSource>();
}

std::unique_ptr<AudioDeviceList> LinuxAppPlatform::makeAudioDeviceList()
{
    return std::make_unique<PulseDeviceList>();
}

ScreenGrabber &LinuxAppPlatform::screenGrabber()
{
    return *m_screenGrabber;
}

SelectionOverlayFactory &LinuxAppPlatform::selectionOverlays()
{
    return *m_selectionOverlays;
}

GlobalKeyMonitor &LinuxAppPlatform::globalKeyMonitor()
{
    return *m_globalKeyMonitor;
}

LocalKeyMonitor &LinuxAppPlatform::localKeyMonitor()
{
    return *m_localKeyMonitor;
}

DesktopShortcuts *LinuxAppPlatform::desktopShortcuts()
{
    if (!m_desktopShortcuts && SessionScreenGrabber::isWaylandSession()) {
        m_desktopShortcuts = std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus());
    }
    return m_desktopShortcuts.get();
}

Permissions &LinuxAppPlatform::permissions()
{
    return *m_permissions;
}

SystemSettings &LinuxAppPlatform::systemSettings()
{
    return *m_systemSettings;
}

LoginItem &LinuxAppPlatform::loginItem()
{
    return *m_loginItem;
}

URLOpener &LinuxAppPlatform::urlOpener()
{
    return *m_urlOpener;
}

SystemAppearance *LinuxAppPlatform::systemAppearance()
{
    return m_appearance.get();
}

std::unique_ptr<QNetworkAccessManager> LinuxAppPlatform::makeUpdateNetwork()
{
    return std::make_unique<QNetworkAccessManager>();
}

UpdateClock &LinuxAppPlatform::updateClock()
{
    return *m_updateClock;
}

QString LinuxAppPlatform::cacheFolder()
{
    return AppIdentity::cacheFolder();
}

QString LinuxAppPlatform::programFolder()
{
    return QCoreApplication::applicationDirPath();
}

void LinuxAppPlatform::relaunchAfterQuit(const QString &executable)
{
    m_relaunch = executable;
}

void LinuxAppPlatform::terminate()
{
    // Not quit(): that first asks every window to close, and the dashboard
    // only hides on a close, which refuses the quit and leaves the program
    // running with no window.
    QCoreApplication::exit(0);
}

void LinuxAppPlatform::fatalStop(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}
