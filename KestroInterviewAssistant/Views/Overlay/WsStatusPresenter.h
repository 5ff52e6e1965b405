#pragma once

#include "Services/WebSocketService.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

// The bar's connection icon: it shows only when the backend link has had a
// problem for 2 seconds and goes as soon as the problem does; its popover
// names the problem and offers the one thing to do about it.
class WsStatusPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WebSocketService *webSocket READ webSocket WRITE setWebSocket NOTIFY inputsChanged)
    Q_PROPERTY(SettingsViewModel *settings READ settings WRITE setSettings NOTIFY inputsChanged)
    Q_PROPERTY(AppActions *app READ app WRITE setApp NOTIFY inputsChanged)

    Q_PROPERTY(bool showIcon READ showIcon NOTIFY stateChanged)
    Q_PROPERTY(bool popoverOpen READ popoverOpen WRITE setPopoverOpen NOTIFY stateChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY stateChanged)
    // "red" or "yellow".
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY stateChanged)

public:
    static constexpr std::chrono::milliseconds showDelay{2000};

    // Runs the job once after the delay on the context's thread unless the
    // context is gone; a precise single-shot timer by default, so that the
    // delay is never shorter than asked.
    using Scheduler = std::function<void(std::chrono::milliseconds, QObject *context, std::function<void()>)>;

    explicit WsStatusPresenter(QObject *parent = nullptr);

    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }

    [[nodiscard]] WebSocketService *webSocket() const { return m_webSocket; }
    void setWebSocket(WebSocketService *webSocket);
    [[nodiscard]] SettingsViewModel *settings() const { return m_settings; }
    void setSettings(SettingsViewModel *settings);
    [[nodiscard]] AppActions *app() const { return m_app; }
    void setApp(AppActions *app);

    [[nodiscard]] bool hasIssue() const;
    [[nodiscard]] bool showIcon() const { return m_showIcon; }
    [[nodiscard]] bool popoverOpen() const { return m_popoverOpen; }
    void setPopoverOpen(bool open);
    [[nodiscard]] QString statusIcon() const;
    [[nodiscard]] QString statusColor() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString statusMessage() const;
    [[nodiscard]] QString actionTitle() const;

    Q_INVOKABLE void togglePopover() { setPopoverOpen(!m_popoverOpen); }
    // "Open Dashboard" or "Reconnect now".
    Q_INVOKABLE void performAction();

protected:
    void modelChanged() override;

private:
    void rewatch();
    enum class Problem {
        signIn,
        reconnectingCountdown,
        reconnecting,
        lost,
    };

    [[nodiscard]] Problem problem() const;

    QPointer<WebSocketService> m_webSocket;
    QPointer<SettingsViewModel> m_settings;
    QPointer<AppActions> m_app;
    Scheduler m_schedule;
    bool m_hadIssue = false;
    bool m_showIcon = false;
    bool m_popoverOpen = false;
};
