#pragma once

#include "Windows/WindowSharing.h"

#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

class ChatsViewModel;
class ClerkAuthService;
class CompletionViewModel;
class DashboardViewModel;
class DatabaseService;
class QQmlEngine;
class SettingsViewModel;
class UserDefaults;
class WebSocketService;

// The dashboard's window: closing it only hides it.
class DashboardWindow : public QQuickWindow
{
    Q_OBJECT

public:
    using QQuickWindow::QQuickWindow;
    ~DashboardWindow() override;

    [[nodiscard]] SharingType sharingType() const { return m_sharingType; }
    void setSharingType(SharingType type);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    SharingType m_sharingType = SharingType::readOnly;
};

// Builds the dashboard window once and decides what showing and closing mean.
// The window hosts the sign-in gate around the dashboard; it keeps its frame
// under "DashboardWindow" in the user-defaults store.
class DashboardWindowController : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 620;
    static constexpr int minimumWidth = 700;
    static constexpr int minimumHeight = 500;
    static inline const QString frameAutosaveName = QStringLiteral("DashboardWindow");

    // None of the objects is owned. The database is accepted and not used.
    // The view tree is created in the engine with the other objects as its
    // inputs, and with `app` (the application delegate) for its actions.
    DashboardWindowController(SettingsViewModel &settingsViewModel, ChatsViewModel &chatsViewModel,
                              CompletionViewModel &completionViewModel, WebSocketService &webSocketService,
                              DatabaseService &databaseService, DashboardViewModel &dashboardViewModel,
                              ClerkAuthService &clerkAuthService, QQmlEngine &engine, QObject *app,
                              UserDefaults &defaults, QObject *parent = nullptr);
    ~DashboardWindowController() override;

    [[nodiscard]] DashboardWindow *window() const { return m_window.get(); }

    // Shows the window, brings it to the front, activates it and gives the
    // view tree the keyboard.
    void showWindow();

    // The frame text for the store: "x y width height".
    [[nodiscard]] static QString frameText(const QRect &frame);
    [[nodiscard]] static std::optional<QRect> parseFrame(const QString &text);

private:
    void restoreFrame();
    void scheduleFrameSave();
    void saveFrame();

    UserDefaults &m_defaults;
    std::unique_ptr<DashboardWindow> m_window;
    QTimer m_frameSaveTimer;
};
