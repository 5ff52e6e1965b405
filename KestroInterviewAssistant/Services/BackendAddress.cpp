#include "Services/BackendAddress.h"

#include "Services/DatabaseService.h"

BackendAddress::BackendAddress(DatabaseService &database, QString defaultURL, std::optional<QString> standIn,
                               QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_defaultURL(std::move(defaultURL))
    , m_standIn(std::move(standIn))
{}

QString BackendAddress::current() const
{
    if (m_standIn) {
        return *m_standIn;
    }
    return m_database.getSetting(apiURLKey).value_or(m_defaultURL);
}

void BackendAddress::save(const QString &url)
{
    m_database.setSetting(apiURLKey, url);
    Q_EMIT saved(url);
}
