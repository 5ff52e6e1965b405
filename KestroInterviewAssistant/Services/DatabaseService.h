#pragma once

#include "Models/ChatModels.h"
#include "Models/SettingsModels.h"

#include <QList>
#include <QString>

#include <optional>

struct sqlite3;

// The program's one local database: chat history, stored system prompts and
// the app_settings key/value table (the backend address override). Every
// operation is synchronous and reports failures as one "[DB] " line on
// standard output instead of to the caller: reads give an empty result, writes
// have no effect. A write that another connection's lock holds up waits for
// it a few seconds before it fails.
class DatabaseService
{
public:
    // How long a write waits for a lock held by another connection.
    static constexpr int busyTimeoutMs = 5000;

    // Opens (creating when missing) "kestro.db" in the application's data
    // folder. A file that is damaged or no database at all is kept as
    // "kestro.db.unreadable-<time>" and a fresh store takes its place.
    DatabaseService();
    // Opens "kestro.db" in the given folder, creating the folder when missing.
    explicit DatabaseService(const QString &folder);
    ~DatabaseService();

    DatabaseService(const DatabaseService &) = delete;
    DatabaseService &operator=(const DatabaseService &) = delete;

    [[nodiscard]] QString dbPath() const { return m_dbPath; }
    [[nodiscard]] bool isOpen() const { return m_db != nullptr; }

    [[nodiscard]] std::optional<QString> getSetting(const QString &key) const;
    void setSetting(const QString &key, const QString &value);

    void createConversation(const Conversation &conversation);
    void updateConversation(const QString &id, const std::optional<QString> &title = std::nullopt);
    void saveMessage(const ChatMessage &message);

    [[nodiscard]] QList<Conversation> getAllConversations() const;
    [[nodiscard]] QList<SystemPrompt> getAllSystemPrompts() const;

private:
    void open();
    [[nodiscard]] bool openConnection();
    // The database and its journals are the user's alone.
    void restrictFiles() const;
    [[nodiscard]] bool isDamaged() const;
    void keepDamagedFile();
    void createTables();

    sqlite3 *m_db = nullptr;
    QString m_dbPath;
};
