#include "App/DeepLinkRouter.h"

#include "Services/WebSocketService.h"
#include "Utilities/DeepLink.h"
#include "ViewModels/InterviewViewModel.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeepLink, "kestro.deeplink")

DeepLinkRouter::DeepLinkRouter(std::function<void()> showPanel, QObject *parent)
    : QObject(parent)
    , m_showPanel(std::move(showPanel))
{}

DeepLinkRouter::~DeepLinkRouter()
{
    cancelWait();
}

void DeepLinkRouter::start(InterviewViewModel &interview, WebSocketService &webSocket)
{
    m_interview = &interview;
    m_webSocket = &webSocket;
    if (const std::optional<QString> pending = std::exchange(m_pendingInterviewId, std::nullopt)) {
        handleInterview(*pending);
    }
}

void DeepLinkRouter::openURLs(const QStringList &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    const std::optional<QString> id = DeepLink::interviewId(urls.first());
    if (!id) {
        return;
    }
    qCInfo(lcDeepLink).noquote() << QStringLiteral("[DeepLink] Received interview ID: %1").arg(*id);
    if (!m_interview || !m_webSocket) {
        m_pendingInterviewId = *id;
        return;
    }
    handleInterview(*id);
}

void DeepLinkRouter::handleInterview(const QString &id)
{
    if (!m_interview || !m_webSocket) {
        return;
    }
    m_showPanel();
    m_interview->setInterviewId(id);
    if (m_interview->status() != InterviewStatus::idle) {
        return;
    }
    if (m_webSocket->isConnected()) {
        m_interview->startInterviewWithId();
        return;
    }
    qCInfo(lcDeepLink).noquote() << QStringLiteral("[DeepLink] Waiting for WebSocket session…");
    cancelWait();
    const auto sessionReady =
        [this, id] {
            cancelWait();
            qCInfo(lcDeepLink).noquote()
                << QStringLiteral("[DeepLink] Session ready — starting interview %1").arg(id);
            if (m_interview && m_interview->status() == InterviewStatus::idle) {
                m_interview->startInterviewWithId();
            }
        };
    m_sessionFresh = connect(m_webSocket, &WebSocketService::sessionFresh, this, sessionReady);
    m_sessionResumed = connect(m_webSocket, &WebSocketService::sessionResumed, this, sessionReady);
}

void DeepLinkRouter::cancelWait()
{
    QObject::disconnect(m_sessionFresh);
    QObject::disconnect(m_sessionResumed);
    m_sessionFresh = {};
    m_sessionResumed = {};
}
