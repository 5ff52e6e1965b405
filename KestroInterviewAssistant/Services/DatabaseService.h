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
// have no effect.
class DatabaseService
{
public:
    // Opens (creating when missing) "kestro.db" in the application's data
    // folder.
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
    void createTables();

    sqlite3 *m_db = nullptr;
    QString m_dbPath;
};
