#pragma once

#include "Windows/WindowSharing.h"

#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

class AudioCaptureService;
class BackendAddress;
class ClerkAuthService;
class DashboardViewModel;
class QQmlEngine;
class SettingsViewModel;
class ShortcutService;
class UpdaterService;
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

// What the dashboard's views show and act on: the inputs of its root view.
// None is owned.
struct DashboardInputs
{
    ClerkAuthService &auth;
    SettingsViewModel &settings;
    DashboardViewModel &dashboard;
    WebSocketService &webSocket;
    BackendAddress &backendAddress;
    AudioCaptureService &audio;
    ShortcutService &shortcuts;
    UpdaterService &updater;
    // What the views ask of the program as a whole.
    QObject &app;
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

    // The view tree is created in the engine with the inputs; the frame is
    // kept in the user-defaults store. Neither is owned.
    DashboardWindowController(const DashboardInputs &inputs, QQmlEngine &engine, UserDefaults &defaults,
                              QObject *parent = nullptr);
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
