#pragma once

#include "Platform/MachineIdentity.h"
#include "Services/SessionTokenProvider.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;

// The backend's HTTP client: holds the base URL that the WebSocket also
// uses, and registers this machine's session before the socket announces it.
// Lives on the main thread.
class KestroAPIService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)

public:
    // The provider is not owned (see SessionTokenLink). A
    // missing machine identity, or one that reads nothing, falls back to a
    // random identity for the run.
    KestroAPIService(QString baseURL, SessionTokenProvider *auth,
                     std::shared_ptr<const MachineIdentity> machineIdentity = {}, QObject *parent = nullptr);
    ~KestroAPIService() override;

    [[nodiscard]] QString baseURL() const { return m_baseURL; }
    void setBaseURL(const QString &baseURL);

    // Registers the machine session. 200-299 and 409 (already there) succeed;
    // a 401 drops the cached token and sends the request once more. Throws
    // APIError, URLError or the token provider's error.
    [[nodiscard]] QCoro::Task<> ensureMachineSession();

    // The identity under which the session is registered and announced: the
    // machine's own, else one random UUID (upper case) for the whole run.
    [[nodiscard]] QString getMachineId() const;

Q_SIGNALS:
    void baseURLChanged(const QString &baseURL);

private:
    [[nodiscard]] QCoro::Task<QNetworkRequest> makeRequest(QString path, std::optional<QString> contentType);
    [[nodiscard]] QCoro::Task<int> sendRegistration(QByteArray body);

    QString m_baseURL;
    SessionTokenLink m_auth;
    std::shared_ptr<const MachineIdentity> m_machineIdentity;
    // A child of this object.
    QNetworkAccessManager *m_network;
    // Set while the service goes: a request it cuts short is cancelled.
    bool m_closing = false;
};
