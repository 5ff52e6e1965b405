#include "Platform/Linux/SecretServiceKeychain.h"

#include <QLoggingCategory>
#include <QSet>

#include <libsecret/secret.h>

Q_LOGGING_CATEGORY(lcKeychain, "kestro.keychain")

namespace {

SecretSchema schemaFor(const QByteArray &name)
{
    SecretSchema schema{};
    schema.name = name.constData();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

// Reports a failure of the Secret Service itself (not running, locked,
// refused) once for each reason in the life of the process: without one,
// every lookup fails the same way, and the log says so one time. The line
// names no account and no value.
void warn(GError *error)
{
    if (!error) {
        return;
    }
    const QString reason = QString::fromUtf8(error->message);
    g_error_free(error);
    static QMutex mutex;
    static QSet<QString> reported;
    const QMutexLocker lock(&mutex);
    if (reported.contains(reason)) {
        return;
    }
    reported.insert(reason);
    qCWarning(lcKeychain).noquote()
        << QStringLiteral(
               "[Keychain] The Secret Service cannot be used (%1): the sign-in and keys are kept only "
               "until the program ends")
               .arg(reason);
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(const QString &serviceName)
    : KeychainService(serviceName)
    , m_schemaName(serviceName.toUtf8())
    , m_service(serviceName.toUtf8())
{}

std::optional<QString> SecretServiceKeychain::get(const QString &key) const
{
    const SecretSchema schema = schemaFor(m_schemaName);
    const QByteArray account = key.toUtf8();
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_sync(&schema, nullptr, &error, "service", m_service.constData(),
                                                "account", account.constData(), nullptr);
    const bool failed = error != nullptr;
    warn(error);
    if (!secret) {
        if (failed) {
            const QMutexLocker lock(&m_mutex);
            if (const auto held = m_unstored.constFind(key); held != m_unstored.constEnd()) {
                return *held;
            }
        }
        return std::nullopt;
    }
    const QString value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return value;
}

void SecretServiceKeychain::save(const QString &key, const QString &value)
{
    const SecretSchema schema = schemaFor(m_schemaName);
    const QByteArray account = key.toUtf8();
    const QByteArray label = (QString::fromUtf8(m_service) + QStringLiteral(": ") + key).toUtf8();
    const QByteArray secret = value.toUtf8();
    GError *error = nullptr;
    // An item with the same attributes is replaced in place, so a failure
    // leaves the previous value as it was.
    secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
                               nullptr, &error, "service", m_service.constData(), "account",
                               account.constData(), nullptr);
    const bool failed = error != nullptr;
    warn(error);
    const QMutexLocker lock(&m_mutex);
    if (failed) {
        m_unstored.insert(key, value);
    } else {
        m_unstored.remove(key);
    }
}

bool SecretServiceKeychain::remove(const QString &key)
{
    const SecretSchema schema = schemaFor(m_schemaName);
    const QByteArray account = key.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(
        &schema, nullptr, &error, "service", m_service.constData(), "account", account.constData(), nullptr);
    warn(error);
    const QMutexLocker lock(&m_mutex);
    return m_unstored.remove(key) > 0 || removed;
}
