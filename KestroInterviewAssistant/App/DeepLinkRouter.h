#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class InterviewViewModel;
class WebSocketService;

// "kestro://interview/<id>" links: each shows the panel and fills in the
// interview identifier, and an idle interview then starts, at once when
// connected, else as soon as the server confirms a session. A link that
// arrives before launch has finished waits for the end of launch.
class DeepLinkRouter : public QObject
{
    Q_OBJECT

public:
    explicit DeepLinkRouter(std::function<void()> showPanel, QObject *parent = nullptr);
    ~DeepLinkRouter() override;

    // The end of launch: from now on links reach the interview; one that
    // came before is handled now. Neither object is owned.
    void start(InterviewViewModel &interview, WebSocketService &webSocket);

    // Links handed to the program; only the first counts.
    void openURLs(const QStringList &urls);
    void handleInterview(const QString &id);

    [[nodiscard]] std::optional<QString> pendingInterviewId() const { return m_pendingInterviewId; }
    [[nodiscard]] bool isWaitingForSession() const { return static_cast<bool>(m_sessionFresh); }

private:
    void cancelWait();

    std::function<void()> m_showPanel;
    QPointer<InterviewViewModel> m_interview;
    QPointer<WebSocketService> m_webSocket;
    std::optional<QString> m_pendingInterviewId;
    // The one waiting start: whichever of the two session events comes
    // first ends it.
    QMetaObject::Connection m_sessionFresh;
    QMetaObject::Connection m_sessionResumed;
};
