#pragma once

#include <QString>

#include <optional>

// Credentials of the program (sign-in tokens, provider API keys) as text
// items addressed by an account name under one service. Nothing else may hold
// them: not the settings file, not the database, not a log line.
//
// The operations may block (an unlock prompt) and may be called from any
// thread; the implementation holds nothing but its service name.
class KeychainService
{
public:
    explicit KeychainService(QString serviceName)
        : m_serviceName(std::move(serviceName))
    {}
    virtual ~KeychainService() = default;

    KeychainService(const KeychainService &) = delete;
    KeychainService &operator=(const KeychainService &) = delete;

    [[nodiscard]] QString serviceName() const { return m_serviceName; }

    // The stored text, or nothing when there is no item or it cannot be read.
    [[nodiscard]] virtual std::optional<QString> get(const QString &key) const = 0;
    // Stores the text, replacing any item of that account in one step: a
    // failed save keeps the previous value.
    virtual void save(const QString &key, const QString &value) = 0;
    // Deletes the item; true only when one was deleted.
    virtual bool remove(const QString &key) = 0;

private:
    QString m_serviceName;
};

// Account names of the items the program keeps.
namespace KeychainKeys {
inline const QString clientToken = QStringLiteral("clerk_client_token");
inline const QString sessionId = QStringLiteral("clerk_session_id");
inline const QString userEmail = QStringLiteral("clerk_user_email");
inline const QString devBrowserJwt = QStringLiteral("clerk_dev_browser_jwt");
inline const QString selectedAIProvider = QStringLiteral("selected_ai_provider");
inline const QString selectedSTTProvider = QStringLiteral("selected_stt_provider");
// Speech-provider keys carry a prefix so that a provider id can never name
// one of the accounts above.
[[nodiscard]] inline QString sttProviderKey(const QString &providerId)
{
    return QStringLiteral("stt_provider_api_key.") + providerId;
}
} // namespace KeychainKeys
