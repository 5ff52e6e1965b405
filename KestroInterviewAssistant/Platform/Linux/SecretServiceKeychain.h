#pragma once

#include "Platform/KeychainService.h"

#include <QHash>
#include <QMutex>

// The keychain on the freedesktop Secret Service (GNOME Keyring, KWallet,
// KeePassXC) through libsecret's synchronous calls. Items carry the
// attributes "service" and "account" under a schema named by the service.
// There is no plaintext fallback: without a Secret Service nothing is stored.
// What the Secret Service refuses is held in this process's memory only, so
// that signing in works for the run and is forgotten when it ends.
class SecretServiceKeychain final : public KeychainService
{
public:
    explicit SecretServiceKeychain(const QString &serviceName);

    [[nodiscard]] std::optional<QString> get(const QString &key) const override;
    void save(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

private:
    QByteArray m_schemaName;
    QByteArray m_service;
    // The operations come from any thread.
    mutable QMutex m_mutex;
    QHash<QString, QString> m_unstored;
};
