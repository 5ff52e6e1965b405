#pragma once

#include <QObject>
#include <QString>

#include <optional>

class DatabaseService;

// The backend's base URL in effect: a stand-in backend's for this run, else
// the one stored under "kestro_api_url", else the build's default. Saving
// stores the URL and reports it, so that the HTTP client takes it at once;
// a stand-in's address is never stored.
class BackendAddress : public QObject
{
    Q_OBJECT

public:
    static inline const QString apiURLKey = QStringLiteral("kestro_api_url");

    // The store is not owned.
    BackendAddress(DatabaseService &database, QString defaultURL,
                   std::optional<QString> standIn = std::nullopt, QObject *parent = nullptr);

    [[nodiscard]] QString defaultURL() const { return m_defaultURL; }
    [[nodiscard]] QString current() const;
    void save(const QString &url);

Q_SIGNALS:
    void saved(const QString &url);

private:
    DatabaseService &m_database;
    QString m_defaultURL;
    std::optional<QString> m_standIn;
};
