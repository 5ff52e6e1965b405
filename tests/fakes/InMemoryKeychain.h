#pragma once

#include "Platform/KeychainService.h"

#include <QHash>
#include <QMutex>

// A keychain held in memory, for the tests that do not exercise the Secret
// Service itself. Like the real one it may be used from any thread.
class InMemoryKeychain final : public KeychainService
{
public:
    explicit InMemoryKeychain(const QString &serviceName = QStringLiteral("com.kestro.vettora"))
        : KeychainService(serviceName)
    {}

    [[nodiscard]] std::optional<QString> get(const QString &key) const override
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_items.constFind(key);
        if (it == m_items.constEnd()) {
            return std::nullopt;
        }
        return *it;
    }

    void save(const QString &key, const QString &value) override
    {
        QMutexLocker lock(&m_mutex);
        m_items.insert(key, value);
    }

    bool remove(const QString &key) override
    {
        QMutexLocker lock(&m_mutex);
        return m_items.remove(key) > 0;
    }

    [[nodiscard]] QHash<QString, QString> items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_items;
};
