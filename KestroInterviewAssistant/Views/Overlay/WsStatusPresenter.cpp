#include "Views/Overlay/WsStatusPresenter.h"

#include "Services/WebSocketService.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"

#include <QTimer>

WsStatusPresenter::WsStatusPresenter(QObject *parent)
    : Presenter(parent)
    , m_schedule([](std::chrono::milliseconds delay, QObject *context, std::function<void()> job) {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(job));
    })
{}

void WsStatusPresenter::rewatch()
{
    watch(
        {follow(m_webSocket, &WebSocketService::isConnectedChanged, &WebSocketService::isReconnectingChanged,
                &WebSocketService::authErrorChanged, &WebSocketService::reconnectCountdownChanged),
         follow(m_settings, &SettingsViewModel::kestroApiEnabledChanged)});
}

void WsStatusPresenter::setWebSocket(WebSocketService *webSocket)
{
    m_webSocket = webSocket;
    // An issue present when the indicator first appears shows nothing until
    // it changes.
    m_hadIssue = hasIssue();
    rewatch();
}

void WsStatusPresenter::setSettings(SettingsViewModel *settings)
{
    m_settings = settings;
    m_hadIssue = hasIssue();
    rewatch();
}

void WsStatusPresenter::setApp(AppActions *app)
{
    m_app = app;
    Q_EMIT inputsChanged();
}

bool WsStatusPresenter::hasIssue() const
{
    if (!m_webSocket || !m_settings || !m_settings->kestroApiEnabled()) {
        return false;
    }
    return !m_webSocket->isConnected() || m_webSocket->authError().has_value();
}

void WsStatusPresenter::modelChanged()
{
    const bool issue = hasIssue();
    if (issue != m_hadIssue) {
        m_hadIssue = issue;
        if (issue) {
            // Never cancelled: each check looks afresh when it runs.
            m_schedule(showDelay, this, [this] {
                if (hasIssue() && !m_showIcon) {
                    m_showIcon = true;
                    Q_EMIT stateChanged();
                }
            });
        } else {
            m_showIcon = false;
        }
    }
    Q_EMIT stateChanged();
}

void WsStatusPresenter::setPopoverOpen(bool open)
{
    m_popoverOpen = open;
    Q_EMIT stateChanged();
}

WsStatusPresenter::Problem WsStatusPresenter::problem() const
{
    if (m_webSocket && m_webSocket->authError()) {
        return Problem::signIn;
    }
    if (m_webSocket && m_webSocket->isReconnecting()) {
        return m_webSocket->reconnectCountdown() >= 1 ? Problem::reconnectingCountdown
                                                      : Problem::reconnecting;
    }
    return Problem::lost;
}

QString WsStatusPresenter::statusIcon() const
{
    switch (problem()) {
    case Problem::signIn:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Problem::reconnectingCountdown:
    case Problem::reconnecting:
        return QStringLiteral("arrow.trianglehead.2.clockwise");
    case Problem::lost:
        break;
    }
    return QStringLiteral("wifi.slash");
}

QString WsStatusPresenter::statusColor() const
{
    const Problem current = problem();
    return current == Problem::reconnecting || current == Problem::reconnectingCountdown
               ? QStringLiteral("yellow")
               : QStringLiteral("red");
}

QString WsStatusPresenter::statusText() const
{
    switch (problem()) {
    case Problem::signIn:
        return QStringLiteral("Sign-in required");
    case Problem::reconnectingCountdown:
    case Problem::reconnecting:
        return QStringLiteral("Reconnecting");
    case Problem::lost:
        break;
    }
    return QStringLiteral("Connection lost");
}

QString WsStatusPresenter::statusMessage() const
{
    switch (problem()) {
    case Problem::signIn:
        return m_webSocket->authError().value_or(QString());
    case Problem::reconnectingCountdown:
        return QStringLiteral("The assistant is trying to reconnect automatically in %1s.")
            .arg(m_webSocket->reconnectCountdown());
    case Problem::reconnecting:
        return QStringLiteral("The assistant is trying to reconnect automatically.");
    case Problem::lost:
        break;
    }
    return QStringLiteral("Questions and guidance may stop updating until the connection returns.");
}

QString WsStatusPresenter::actionTitle() const
{
    return problem() == Problem::signIn ? QStringLiteral("Open Dashboard") : QStringLiteral("Reconnect now");
}

void WsStatusPresenter::performAction()
{
    if (problem() == Problem::signIn) {
        if (m_app) {
            m_app->showDashboard();
        }
    } else if (m_webSocket) {
        m_webSocket->manualReconnect();
    }
}
