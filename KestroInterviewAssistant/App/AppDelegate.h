#pragma once

#include "App/ShortcutActions.h"
#include "Platform/WindowSystem.h"
#include "Services/ShortcutService.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

class AppPlatform;
class AppActions;
class Appearance;
class AudioCaptureService;
class BackendAddress;
class ChatsViewModel;
class ClerkAuthService;
class ClerkClient;
class ClerkHTTPExecutor;
class ClerkSessionTokens;
class CompletionViewModel;
class DashboardViewModel;
class DashboardWindowController;
class DatabaseService;
class DeepLinkRouter;
class FloatingPanel;
class InterviewViewModel;
class KestroAPIService;
class KeychainService;
class OverlayViewModel;
class QQmlApplicationEngine;
class ScreenCaptureService;
class SettingsViewModel;
class SystemAudioViewModel;
class UpdateDialogController;
class UpdaterService;
class WebSocketService;

// Addresses that point a run of the program at local stand-ins for the
// backend and the identity service. Only loopback addresses are taken, and
// nothing of them is stored.
struct StandInAddresses
{
    std::optional<QUrl> backend;
    std::optional<QUrl> identity;

    // An empty text when both are usable, else why not.
    [[nodiscard]] QString problem() const;
};

// The composition root: at launch it creates every long-lived service and
// view model once, builds the overlay panel and the dashboard window, applies
// the saved window behaviour, installs the global shortcuts, connects when
// signed in and follows the sign-in state. It keeps all of them for the life
// of the process, and hands deep links and shortcuts to the classes that
// carry them out. It is also the window system that the settings act
// through, and the panel and window control of the shortcuts.
class AppDelegate : public QObject,
                    public ShortcutServiceDelegate,
                    public WindowSystem,
                    public ShortcutActions::Windows
{
    Q_OBJECT

public:
    explicit AppDelegate(AppPlatform &platform, StandInAddresses standIns = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; the event loop runs it once, when it starts.
    void applicationDidFinishLaunching();
    // The quit clean-up: removes the global shortcuts.
    void applicationWillTerminate();
    // The program was started again without a link: brings the panel back.
    bool applicationShouldHandleReopen();
    // Links handed to the program (its arguments, or a second start's).
    void openURLs(const QStringList &urls);
    void handleDeepLinkInterview(const QString &id);

    Q_INVOKABLE void showDashboard();
    // Ends the program at once, also during an interview.
    Q_INVOKABLE void quit();
    void toggleFloatingPanel() override;
    void toggleDashboard() override;
    void focusInput() override;

    void shortcutTriggered(ShortcutAction action) override;
    // An action handed over by its raw value (from a later start): carried
    // out as a press of its shortcut, once launch has finished.
    void performShortcut(const QString &rawValue);

    // WindowSystem: what the settings change.
    void setDockIconVisible(bool visible) override;
    [[nodiscard]] bool isDockIconVisible() const { return m_dockIconVisible; }
    void setPanelFloating(bool floating) override;
    void setContentProtected(bool enabled) override;
    void setAppearance(AppTheme theme) override;

    // The bundle's version; an en dash when it has none.
    [[nodiscard]] QString appVersion() const;
    [[nodiscard]] Appearance *appearance() const { return m_appearance.get(); }
    [[nodiscard]] bool isLaunched() const { return m_isLaunched; }
    [[nodiscard]] DeepLinkRouter *deepLinks() const { return m_deepLinks.get(); }
    // Made at launch; nothing before.
    [[nodiscard]] ShortcutActions *shortcutActions() const { return m_shortcutActions.get(); }

    [[nodiscard]] FloatingPanel *floatingPanel() const { return m_floatingPanel.get(); }
    [[nodiscard]] DashboardWindowController *dashboardController() const
    {
        return m_dashboardController.get();
    }
    [[nodiscard]] UpdateDialogController *updateDialog() const { return m_updateDialog.get(); }
    [[nodiscard]] QQmlApplicationEngine *engine() const { return m_engine.get(); }
    [[nodiscard]] AppActions *actions() const { return m_actions.get(); }
    [[nodiscard]] DatabaseService *databaseService() const { return m_databaseService.get(); }
    [[nodiscard]] WebSocketService *webSocketService() const { return m_webSocketService.get(); }
    [[nodiscard]] KestroAPIService *apiService() const { return m_apiService.get(); }
    [[nodiscard]] AudioCaptureService *audioCaptureService() const { return m_audioCaptureService.get(); }
    [[nodiscard]] ScreenCaptureService *screenCaptureService() const { return m_screenCaptureService.get(); }
    [[nodiscard]] ShortcutService *shortcutService() const { return m_shortcutService.get(); }
    [[nodiscard]] UpdaterService *updaterService() const { return m_updaterService.get(); }
    [[nodiscard]] ClerkAuthService *clerkAuthService() const { return m_clerkAuthService.get(); }
    [[nodiscard]] SettingsViewModel *settingsViewModel() const { return m_settingsViewModel.get(); }
    [[nodiscard]] CompletionViewModel *completionViewModel() const { return m_completionViewModel.get(); }
    [[nodiscard]] ChatsViewModel *chatsViewModel() const { return m_chatsViewModel.get(); }
    [[nodiscard]] OverlayViewModel *overlayViewModel() const { return m_overlayViewModel.get(); }
    [[nodiscard]] InterviewViewModel *interviewViewModel() const { return m_interviewViewModel.get(); }
    [[nodiscard]] SystemAudioViewModel *systemAudioViewModel() const { return m_systemAudioViewModel.get(); }
    [[nodiscard]] DashboardViewModel *dashboardViewModel() const { return m_dashboardViewModel.get(); }

private:
    void initializeServices();
    void initializeViewModels();
    void setupFloatingPanel();
    void applyPersistedSettings();
    void autoConnectWebSocket();
    void startUpdater();
    void observeSignIn();
    void handleSignInState(bool signedIn);
    void showPanel();
    void hidePanel();
    [[nodiscard]] static QCoro::Task<> connectTask(QPointer<WebSocketService> webSocket, QString baseURL);

    AppPlatform &m_platform;
    StandInAddresses m_standIns;
    bool m_dockIconVisible = true;
    // Links wait here from the start until launch has finished.
    std::unique_ptr<DeepLinkRouter> m_deepLinks;

    // Destroyed in reverse of this order, after what the destructor resets
    // first (the shortcut actions and the windows). The services and view
    // models are declared in the order the launch makes them. The QML engine,
    // the appearance and the app actions are declared first so that they
    // outlive every object the views were given, though the launch makes them
    // after the view models, with the floating panel. The windows and the
    // shortcut actions come last; the launch makes the floating panel, then
    // the shortcut actions, the dashboard and the update dialog.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<Appearance> m_appearance;
    std::unique_ptr<AppActions> m_actions;
    std::unique_ptr<DatabaseService> m_databaseService;
    std::unique_ptr<BackendAddress> m_backendAddress;
    std::shared_ptr<KeychainService> m_keychainService;
    std::shared_ptr<ClerkHTTPExecutor> m_clerkExecutor;
    std::shared_ptr<ClerkClient> m_clerkClient;
    std::unique_ptr<ClerkAuthService> m_clerkAuthService;
    ClerkSessionTokens *m_sessionTokens = nullptr; // a child of the account service
    std::unique_ptr<KestroAPIService> m_apiService;
    std::unique_ptr<WebSocketService> m_webSocketService;
    std::unique_ptr<AudioCaptureService> m_audioCaptureService;
    std::unique_ptr<ScreenCaptureService> m_screenCaptureService;
    std::unique_ptr<ShortcutService> m_shortcutService;
    std::unique_ptr<UpdaterService> m_updaterService;
    std::unique_ptr<SettingsViewModel> m_settingsViewModel;
    std::unique_ptr<CompletionViewModel> m_completionViewModel;
    std::unique_ptr<ChatsViewModel> m_chatsViewModel;
    std::unique_ptr<OverlayViewModel> m_overlayViewModel;
    std::unique_ptr<InterviewViewModel> m_interviewViewModel;
    std::unique_ptr<SystemAudioViewModel> m_systemAudioViewModel;
    std::unique_ptr<DashboardViewModel> m_dashboardViewModel;
    std::unique_ptr<FloatingPanel> m_floatingPanel;
    std::unique_ptr<DashboardWindowController> m_dashboardController;
    std::unique_ptr<UpdateDialogController> m_updateDialog;
    std::unique_ptr<ShortcutActions> m_shortcutActions;

    bool m_isLaunched = false;
    // Actions handed over before launch had finished.
    QStringList m_pendingShortcuts;
    QMetaObject::Connection m_authConnection;
};
