#pragma once

#include "Services/BackendAddress.h"
#include "Services/WebSocketService.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The connection page: the backend address the user edits, saving it (it
// takes effect at once, for the HTTP client and the connection), and the
// connection's state with its authentication error. The field's text, the
// saved address and the save in progress belong to one showing of the page.
class KestroSetupPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WebSocketService *webSocket READ webSocket WRITE setWebSocket NOTIFY inputsChanged REQUIRED)
    Q_PROPERTY(BackendAddress *backendAddress READ backendAddress WRITE setBackendAddress NOTIFY inputsChanged
                   REQUIRED)

    Q_PROPERTY(QString apiUrl READ apiUrl WRITE setApiUrl NOTIFY stateChanged)
    Q_PROPERTY(QString defaultApiUrl READ defaultApiUrl NOTIFY inputsChanged)
    Q_PROPERTY(bool isSavingUrl READ isSavingUrl NOTIFY stateChanged)
    Q_PROPERTY(bool urlDirty READ urlDirty NOTIFY stateChanged)
    Q_PROPERTY(bool saveDisabled READ saveDisabled NOTIFY stateChanged)
    // Why the last address was not taken; null when it was, or while the
    // field is edited again.
    Q_PROPERTY(QVariant urlRefusal READ urlRefusal NOTIFY stateChanged)
    // Null without an authentication error.
    Q_PROPERTY(QVariant authError READ authError NOTIFY stateChanged)
    // "connected", "reconnecting" or "disconnected".
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool showReconnect READ showReconnect NOTIFY stateChanged)

public:
    explicit KestroSetupPresenter(QObject *parent = nullptr);

    // Trimmed of blanks and line breaks, the default when nothing is left,
    // then stripped of every "/" at either end.
    [[nodiscard]] static QString normalized(const QString &text, const QString &defaultURL);
    // The session token goes with every request and connection: an address
    // that would carry it unencrypted to another machine is refused, with
    // the reason. https, and anything else the services may try, is taken.
    [[nodiscard]] static std::optional<QString> refusal(const QString &url);
    // Blanks and line breaks as the field's ends are trimmed of them.
    [[nodiscard]] static QString trimmed(const QString &text);

    [[nodiscard]] WebSocketService *webSocket() const { return m_webSocket; }
    void setWebSocket(WebSocketService *webSocket);
    [[nodiscard]] BackendAddress *backendAddress() const { return m_backendAddress; }
    void setBackendAddress(BackendAddress *address);

    [[nodiscard]] QString apiUrl() const { return m_apiUrl; }
    void setApiUrl(const QString &url);
    [[nodiscard]] QString defaultApiUrl() const;
    [[nodiscard]] bool isSavingUrl() const { return m_isSavingUrl; }
    [[nodiscard]] bool urlDirty() const;
    [[nodiscard]] bool saveDisabled() const { return !urlDirty() || m_isSavingUrl; }
    [[nodiscard]] QVariant urlRefusal() const;
    [[nodiscard]] QVariant authError() const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] bool showReconnect() const;

    // Each time the page appears: the stored address, or the default.
    Q_INVOKABLE void loadSettings();
    Q_INVOKABLE void saveUrl();
    Q_INVOKABLE void reconnect();

private:
    [[nodiscard]] static QCoro::Task<> reconnectTo(QPointer<KestroSetupPresenter> self,
                                                   QPointer<WebSocketService> webSocket, QString url);

    QPointer<WebSocketService> m_webSocket;
    QPointer<BackendAddress> m_backendAddress;
    QString m_apiUrl;
    QString m_savedUrl;
    bool m_isSavingUrl = false;
    std::optional<QString> m_refusal;
};
