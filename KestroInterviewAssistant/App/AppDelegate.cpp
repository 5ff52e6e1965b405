#include "App/AppDelegate.h"

#include "App/AppPlatform.h"
#include "App/DeepLinkRouter.h"
#include "Platform/AudioDeviceList.h"
#include "Platform/KeyMonitor.h"
#include "Platform/LoginItem.h"
#include "Platform/MachineIdentity.h"
#include "Platform/MicrophoneSource.h"
#include "Platform/Permissions.h"
#include "Platform/ScreenGrabber.h"
#include "Platform/SelectionOverlay.h"
#include "Platform/SystemAudioSource.h"
#include "Platform/SystemSettings.h"
#include "Platform/WindowHints.h"
#include "Services/AudioCaptureService.h"
#include "Services/BackendAddress.h"
#include "Services/ClerkAuthService.h"
#include "Services/ClerkClient.h"
#include "Services/ClerkConfig.h"
#include "Services/ClerkSessionTokens.h"
#include "Services/DatabaseService.h"
#include "Services/KestroAPIService.h"
#include "Services/LoopbackOriginExecutor.h"
#include "Services/ScreenCaptureService.h"
#include "Services/SoftwareUpdater.h"
#include "Services/UpdateUserDriver.h"
#include "Services/UpdaterService.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"
#include "Utilities/AppIdentity.h"
#include "Utilities/LoopbackAddress.h"
#include "ViewModels/ChatsViewModel.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/DashboardViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "ViewModels/SystemAudioViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Views/Shared/Appearance.h"
#include "Windows/DashboardWindowController.h"
#include "Windows/FloatingPanel.h"
#include "Windows/QmlContent.h"
#include "Windows/UpdateDialogController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <chrono>
#include <utility>

Q_LOGGING_CATEGORY(lcApp, "kestro.app")

namespace {

QVariant object(QObject *value)
{
    return QVariant::fromValue(value);
}

} // namespace

QString StandInAddresses::problem() const
{
    for (const auto &[name, address] :
         {std::pair{"backend", backend}, std::pair{"identity service", identity}}) {
        if (address && !LoopbackAddress::isLoopbackHTTPURL(*address)) {
            return QStringLiteral("The stand-in %1 must be an http or https address on this machine "
                                  "(127.0.0.1, ::1 or localhost): %2")
                .arg(QLatin1String(name), address->toDisplayString());
        }
    }
    return {};
}

AppDelegate::AppDelegate(AppPlatform &platform, StandInAddresses standIns, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_standIns(std::move(standIns))
    , m_deepLinks(std::make_unique<DeepLinkRouter>([this] { showPanel(); }))
{}

AppDelegate::~AppDelegate()
{
    m_deepLinks.reset();
    m_shortcutActions.reset();
    QObject::disconnect(m_authConnection);
    // The windows and their views go before the objects the views show.
    m_updateDialog.reset();
    m_dashboardController.reset();
    m_floatingPanel.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    const BundleInfo bundle = m_platform.bundle();
    qCInfo(lcApp).noquote() << QStringLiteral("==== Kestro Vettora launched: v%1 (build %2) ====")
                                   .arg(bundle.string(BundleKeys::shortVersion).value_or(QStringLiteral("?")),
                                        bundle.string(BundleKeys::version).value_or(QStringLiteral("?")));
    if (!m_platform.permissions().hasScreenRecordingAccess()) {
        m_platform.permissions().requestScreenRecordingAccess();
    }
    initializeServices();
    initializeViewModels();
    setupFloatingPanel();
    applyPersistedSettings();
    m_shortcutActions = std::make_unique<ShortcutActions>(*this, *m_floatingPanel, *m_interviewViewModel,
                                                          *m_completionViewModel, *m_systemAudioViewModel,
                                                          *m_audioCaptureService, *m_screenCaptureService);
    m_shortcutService->registerAll();
    autoConnectWebSocket();
    showDashboard();
    startUpdater();
    m_isLaunched = true;
    m_deepLinks->start(*m_interviewViewModel, *m_webSocketService);
    observeSignIn();
    for (const QString &rawValue : std::exchange(m_pendingShortcuts, {})) {
        performShortcut(rawValue);
    }
}

void AppDelegate::initializeServices()
{
    m_databaseService = std::make_unique<DatabaseService>(m_platform.databaseFolder());
    // A stand-in backend wins for this run, without touching what is stored.
    m_backendAddress = std::make_unique<BackendAddress>(
        *m_databaseService, m_platform.bundle().string(BundleKeys::apiBaseURL).value_or(QString()),
        m_standIns.backend ? std::optional(m_standIns.backend->toString(QUrl::StripTrailingSlash))
                           : std::nullopt);
    // Credentials got from a stand-in identity service stay apart from real ones.
    m_keychainService = m_platform.makeKeychain(
        m_standIns.identity ? AppIdentity::id() + QStringLiteral(".stand-in") : AppIdentity::id());

    std::optional<ClerkConfig> config;
    try {
        config.emplace(ClerkConfig::fromBundle(m_platform.bundle()));
    } catch (const ClerkConfig::Error &error) {
        m_platform.fatalStop(QStringLiteral("CLERK_PUBLISHABLE_KEY missing/invalid in Info.plist: ") +
                             QString::fromUtf8(error.what()));
    }
    m_clerkExecutor = m_platform.makeClerkExecutor();
    if (m_standIns.identity) {
        m_clerkExecutor = std::make_shared<LoopbackOriginExecutor>(m_clerkExecutor, config->frontendAPIURL(),
                                                                   *m_standIns.identity);
    }
    m_clerkClient = std::make_shared<ClerkClient>(*config, m_clerkExecutor,
                                                  DevBrowserStorage::keychain(m_keychainService));
    m_clerkAuthService = std::make_unique<ClerkAuthService>(m_clerkClient, m_keychainService);
    m_sessionTokens = new ClerkSessionTokens(m_clerkAuthService.get());
    m_apiService = std::make_unique<KestroAPIService>(m_backendAddress->current(), m_sessionTokens,
                                                      m_platform.makeMachineIdentity());
    // A saved address takes effect at once.
    connect(m_backendAddress.get(), &BackendAddress::saved, m_apiService.get(),
            &KestroAPIService::setBaseURL);
    m_webSocketService = std::make_unique<WebSocketService>(m_platform.webSocketTiming());
    m_webSocketService->setAPIService(m_apiService.get());
    m_webSocketService->setAuth(m_sessionTokens);
    std::unique_ptr<SystemAudioSource> systemAudio = m_platform.makeSystemAudioSource();
    std::unique_ptr<MicrophoneSource> microphone = m_platform.makeMicrophoneSource();
    std::unique_ptr<AudioDeviceList> devices = m_platform.makeAudioDeviceList();
    m_audioCaptureService = std::make_unique<AudioCaptureService>(std::move(systemAudio),
                                                                  std::move(microphone), std::move(devices));
    m_screenCaptureService =
        std::make_unique<ScreenCaptureService>(m_platform.screenGrabber(), m_platform.selectionOverlays());
    m_shortcutService =
        std::make_unique<ShortcutService>(this, m_platform.userDefaults(), m_platform.globalKeyMonitor(),
                                          m_platform.localKeyMonitor(), m_platform.repeatTimers());
    m_shortcutService->setDesktopShortcuts(m_platform.desktopShortcuts());
    SoftwareUpdater::Environment updates;
    updates.bundle = m_platform.bundle();
    updates.network = m_platform.makeUpdateNetwork();
    updates.clock = &m_platform.updateClock();
    updates.defaults = &m_platform.userDefaults();
    updates.downloadFolder = m_platform.cacheFolder() + QStringLiteral("/updates");
    updates.programFolder = m_platform.programFolder();
    const QPointer<AppDelegate> self = this;
    // The new program starts once this one has ended the way a quit does.
    updates.relaunch = [self](const QString &executable) {
        if (self) {
            self->m_platform.relaunchAfterQuit(executable);
            self->quit();
        }
    };
    m_updaterService = std::make_unique<UpdaterService>(std::move(updates));
}

void AppDelegate::initializeViewModels()
{
    UserDefaults &defaults = m_platform.userDefaults();
    m_settingsViewModel = std::make_unique<SettingsViewModel>(*m_databaseService, *m_keychainService,
                                                              defaults, *this, m_platform.loginItem());
    m_screenCaptureService->setScreenshotMode(
        [settings = QPointer<SettingsViewModel>(m_settingsViewModel.get())] {
            return settings ? settings->screenshotConfig().mode : ScreenshotMode::manual;
        });
    // The microphone opens the input chosen on the audio page, when it is there.
    m_audioCaptureService->setChosenInput(
        [settings = QPointer<SettingsViewModel>(m_settingsViewModel.get())] {
            return settings ? settings->selectedAudioDevices().input : std::nullopt;
        });
    m_completionViewModel = std::make_unique<CompletionViewModel>(
        *m_webSocketService, m_apiService.get(), *m_databaseService, defaults, m_keychainService);
    m_chatsViewModel = std::make_unique<ChatsViewModel>(*m_databaseService);
    m_overlayViewModel = std::make_unique<OverlayViewModel>(*m_webSocketService, *m_settingsViewModel);
    m_interviewViewModel =
        std::make_unique<InterviewViewModel>(*m_webSocketService, m_apiService.get(), *m_audioCaptureService,
                                             defaults, m_platform.permissions(), m_platform.systemSettings());
    const QPointer<CompletionViewModel> completion = m_completionViewModel.get();
    const QPointer<OverlayViewModel> overlay = m_overlayViewModel.get();
    m_interviewViewModel->setChatSubmitHandler([completion](const QString &text) {
        if (completion) {
            completion->setInput(text);
            completion->submit();
        }
    });
    m_interviewViewModel->setOnInterviewEnded([completion, overlay] {
        if (completion) {
            completion->resetAnswerState();
        }
        if (overlay) {
            overlay->collapsePanel();
        }
    });
    m_systemAudioViewModel = std::make_unique<SystemAudioViewModel>(
        *m_audioCaptureService, *m_webSocketService, m_platform.systemSettings());
    m_interviewViewModel->setSystemAudioViewModel(m_systemAudioViewModel.get());
    m_dashboardViewModel = std::make_unique<DashboardViewModel>(DashboardPage::dashboard);
}

void AppDelegate::setupFloatingPanel()
{
    m_appearance = std::make_unique<Appearance>(m_platform.systemAppearance());
    m_appearance->setTheme(m_settingsViewModel->theme());
    Appearance::setCurrent(m_appearance.get());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // Qt.quit() from a view ends the program the way the quit button does.
    connect(m_engine.get(), &QQmlEngine::quit, this, &AppDelegate::quit, Qt::QueuedConnection);
    m_actions = std::make_unique<AppActions>(
        appVersion(), m_platform.userDefaults(), m_platform.urlOpener(), m_platform.systemSettings(),
        QUrl(m_platform.bundle().string(BundleKeys::onboardingVideoURL).value_or(QString())));
    connect(m_actions.get(), &AppActions::showDashboardRequested, this, &AppDelegate::showDashboard);
    connect(m_actions.get(), &AppActions::quitRequested, this, &AppDelegate::quit);

    m_floatingPanel = std::make_unique<FloatingPanel>();
    QmlContent::attach(*m_engine, *m_floatingPanel, QStringLiteral("Views/Overlay/OverlayBarView.qml"),
                       {
                           {QStringLiteral("completion"), object(m_completionViewModel.get())},
                           {QStringLiteral("overlay"), object(m_overlayViewModel.get())},
                           {QStringLiteral("interview"), object(m_interviewViewModel.get())},
                           {QStringLiteral("settings"), object(m_settingsViewModel.get())},
                           {QStringLiteral("webSocket"), object(m_webSocketService.get())},
                           {QStringLiteral("panel"), object(m_floatingPanel.get())},
                           {QStringLiteral("app"), object(m_actions.get())},
                       });
    m_overlayViewModel->setPanel(m_floatingPanel.get());
    if (m_clerkAuthService->state().isSignedIn()) {
        m_floatingPanel->orderFrontRegardless();
    }
}

void AppDelegate::applyPersistedSettings()
{
    const CustomizableState customizable = m_settingsViewModel->customizable();
    setContentProtected(customizable.contentProtected.isEnabled);
    setPanelFloating(customizable.alwaysOnTop.isEnabled);
    setDockIconVisible(customizable.appIcon.isVisible);
}

void AppDelegate::autoConnectWebSocket()
{
    const QString address = m_backendAddress->current();
    if (address.isEmpty()) {
        return;
    }
    m_apiService->setBaseURL(address);
    if (m_clerkAuthService->state().isSignedIn()) {
        (void)connectTask(m_webSocketService.get(), address);
    }
}

QCoro::Task<> AppDelegate::connectTask(QPointer<WebSocketService> webSocket, QString baseURL)
{
    if (webSocket) {
        QCoro::Task<> connecting = webSocket->connect(baseURL);
        co_await connecting;
    }
}

void AppDelegate::observeSignIn()
{
    // Every assignment of the state arrives, repeated values too, each in a
    // later turn of the event loop; the current state comes first.
    m_authConnection = connect(
        m_clerkAuthService.get(), &ClerkAuthService::stateChanged, this,
        [this](const ClerkAuthState &state) { handleSignInState(state.isSignedIn()); }, Qt::QueuedConnection);
    const QPointer<AppDelegate> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->handleSignInState(self->m_clerkAuthService->state().isSignedIn());
        }
    });
}

void AppDelegate::handleSignInState(bool signedIn)
{
    if (signedIn) {
        showPanel();
        autoConnectWebSocket();
    } else {
        hidePanel();
        m_webSocketService->disconnect();
    }
}

void AppDelegate::showPanel()
{
    if (m_floatingPanel) {
        m_floatingPanel->orderFrontRegardless();
    }
    m_overlayViewModel->setIsHidden(false);
}

void AppDelegate::hidePanel()
{
    if (m_floatingPanel) {
        m_floatingPanel->orderOut();
    }
    m_overlayViewModel->setIsHidden(true);
}

void AppDelegate::startUpdater()
{
    m_updaterService->startUpdater();
    // The updater's dialog, in the engine of the other windows.
    m_updateDialog = std::make_unique<UpdateDialogController>(*m_engine, *m_updaterService->userDriver());
}

void AppDelegate::showDashboard()
{
    if (!m_dashboardController) {
        m_dashboardController = std::make_unique<DashboardWindowController>(
            DashboardInputs{*m_clerkAuthService, *m_settingsViewModel, *m_dashboardViewModel,
                            *m_webSocketService, *m_backendAddress, *m_audioCaptureService,
                            *m_shortcutService, *m_updaterService, *m_actions},
            *m_engine, m_platform.userDefaults());
        m_dashboardController->window()->setSharingType(
            m_settingsViewModel->customizable().contentProtected.isEnabled ? SharingType::none
                                                                           : SharingType::readOnly);
        WindowHints::setSkipTaskbar(m_dashboardController->window(), !m_dockIconVisible);
    }
    m_dashboardController->showWindow();
}

void AppDelegate::quit()
{
    // No interview operation runs first: ending the program stops the audio
    // and closes the socket, and the backend can resume the interview on the
    // next start.
    m_platform.terminate();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    showPanel();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    if (m_shortcutService) {
        m_shortcutService->unregisterAll();
    }
}

void AppDelegate::setContentProtected(bool enabled)
{
    const SharingType type = enabled ? SharingType::none : SharingType::readOnly;
    if (m_floatingPanel) {
        m_floatingPanel->setSharingType(type);
    }
    if (m_dashboardController && m_dashboardController->window()) {
        m_dashboardController->window()->setSharingType(type);
    }
}

void AppDelegate::setPanelFloating(bool floating)
{
    if (m_floatingPanel) {
        m_floatingPanel->setLevel(floating ? FloatingPanel::floatingLevel : FloatingPanel::normalLevel);
    }
}

void AppDelegate::setDockIconVisible(bool visible)
{
    // Linux has no dock icon of its own: the dashboard's taskbar entry is the
    // program's. The panel never has one.
    m_dockIconVisible = visible;
    if (m_dashboardController) {
        WindowHints::setSkipTaskbar(m_dashboardController->window(), !visible);
    }
}

void AppDelegate::setAppearance(AppTheme theme)
{
    if (m_appearance) {
        m_appearance->setTheme(theme);
    }
}

QString AppDelegate::appVersion() const
{
    return m_platform.bundle().string(BundleKeys::shortVersion).value_or(QString(QChar(0x2013)));
}

// Deep links and shortcuts.

void AppDelegate::openURLs(const QStringList &urls)
{
    m_deepLinks->openURLs(urls);
}

void AppDelegate::handleDeepLinkInterview(const QString &id)
{
    m_deepLinks->handleInterview(id);
}

void AppDelegate::shortcutTriggered(ShortcutAction action)
{
    if (m_shortcutActions) {
        m_shortcutActions->trigger(action);
    }
}

void AppDelegate::performShortcut(const QString &rawValue)
{
    if (!m_shortcutActions) {
        m_pendingShortcuts.append(rawValue);
        return;
    }
    if (m_shortcutActions->perform(rawValue)) {
        qCInfo(lcApp).noquote()
            << QStringLiteral("[App] Shortcut action from another start: %1").arg(rawValue);
    }
}

// Panel and window control.

void AppDelegate::toggleFloatingPanel()
{
    if (m_floatingPanel && m_floatingPanel->isVisible()) {
        hidePanel();
    } else {
        showPanel();
    }
}

void AppDelegate::toggleDashboard()
{
    if (!m_dashboardController || !m_dashboardController->window() ||
        !m_dashboardController->window()->isVisible()) {
        showDashboard();
    } else {
        m_dashboardController->window()->hide();
    }
}

void AppDelegate::focusInput()
{
    showPanel();
    m_overlayViewModel->setShouldFocusInput(true);
}
