#include "Services/DatabaseService.h"

#include "Models/Timestamp.h"
#include "Utilities/AppIdentity.h"
#include "Utilities/ConsoleLog.h"
#include "Utilities/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <utility>

namespace {

const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS system_prompts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, "
    "prompt TEXT NOT NULL, "
    "created_at TEXT DEFAULT (datetime('now')), "
    "updated_at TEXT DEFAULT (datetime('now')))",

    "CREATE TABLE IF NOT EXISTS conversations ("
    "id TEXT PRIMARY KEY, "
    "title TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS messages ("
    "id TEXT PRIMARY KEY, "
    "conversation_id TEXT NOT NULL, "
    "role TEXT NOT NULL CHECK(role IN ('user','assistant','system')), "
    "content TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL, "
    "attached_files TEXT, "
    "FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE)",

    "CREATE TABLE IF NOT EXISTS interview_sessions ("
    "session_id TEXT PRIMARY KEY, "
    "start_time INTEGER NOT NULL, "
    "end_time INTEGER, "
    "platform TEXT, "
    "audio_url TEXT, "
    "transcript_url TEXT, "
    "video_s3_url TEXT, "
    "status TEXT DEFAULT 'recording', "
    "metadata TEXT, "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS app_settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL)",
};

const QString notOpen = QStringLiteral("database is not open");

QString errorMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : notOpen;
}

// One prepared statement, finalized when it goes out of scope.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (!db || sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(Statement &&other) noexcept
        : m_stmt(std::exchange(other.m_stmt, nullptr))
    {}
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement &operator=(Statement &&) = delete;

    [[nodiscard]] bool isValid() const { return m_stmt != nullptr; }

    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const std::optional<QString> &text)
    {
        if (text) {
            bind(index, *text);
        } else {
            sqlite3_bind_null(m_stmt, index);
        }
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }

    int step() { return sqlite3_step(m_stmt); }

    // A NULL column reads as absent; the schema keeps NULL out of every
    // column read as text but the system prompts' times.
    [[nodiscard]] std::optional<QString> optionalText(int column) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        if (!text) {
            return std::nullopt;
        }
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
    }
    [[nodiscard]] QString text(int column) const { return optionalText(column).value_or(QString()); }
    [[nodiscard]] qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// Prepares a statement of a query or insert, printing the "[DB] Prepare
// error: " line when that fails.
Statement prepare(sqlite3 *db, const char *sql)
{
    Statement statement(db, sql);
    if (!statement.isValid()) {
        printLine(QStringLiteral("[DB] Prepare error: ") + errorMessage(db));
    }
    return statement;
}

} // namespace

DatabaseService::DatabaseService()
    : DatabaseService(AppIdentity::dataFolder())
{}

DatabaseService::DatabaseService(const QString &folder)
{
    // A folder that cannot be made surfaces as the open failure below.
    PrivateFiles::makeFolder(folder);
    m_dbPath = QDir(folder).filePath(QStringLiteral("kestro.db"));
    open();
    createTables();
}

DatabaseService::~DatabaseService()
{
    sqlite3_close(m_db);
}

void DatabaseService::open()
{
    restrictFiles();
    if (isDamaged()) {
        keepDamagedFile();
    }
    if (!openConnection()) {
        return;
    }
    // SQLite makes a new file by the umask; its journal and shared-memory
    // index take the mode of the database.
    restrictFiles();
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
}

bool DatabaseService::openConnection()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(m_dbPath.toUtf8().constData(), &db) != SQLITE_OK) {
        printLine(QStringLiteral("[DB] Failed to open database at ") + m_dbPath);
        // SQLite hands back a handle even when the open fails; it is closed
        // at once so that every later operation sees a store that is not open.
        sqlite3_close(db);
        return false;
    }
    // A briefly locked database (another connection in the middle of a
    // write) is waited for instead of dropping the write.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    m_db = db;
    return true;
}

void DatabaseService::restrictFiles() const
{
    for (const QLatin1String suffix :
         {QLatin1String(""), QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")}) {
        PrivateFiles::restrict(m_dbPath + suffix);
    }
}

bool DatabaseService::isDamaged() const
{
    // SQLite's own check of the file's structure; it reads every page but
    // compares no index with its table, so it stays quick on a long history.
    // Only what SQLite calls corrupt or no database counts: a missing, locked
    // or unreadable file is not damaged. The check has a connection of its
    // own that writes nothing, not even on closing, so that the damaged
    // file's journal is still there to be kept with it.
    const auto damageCode = [](int code) {
        code &= 0xff;
        return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    };
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(m_dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    bool damaged = false;
    sqlite3_stmt *stmt = nullptr;
    const int prepared = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (prepared != SQLITE_OK) {
        damaged = damageCode(prepared);
    } else if (const int stepped = sqlite3_step(stmt); stepped == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        damaged = !text || qstrcmp(text, "ok") != 0;
    } else {
        damaged = damageCode(stepped);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return damaged;
}

void DatabaseService::keepDamagedFile()
{
    const QString kept = m_dbPath + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss"));
    if (QFile::exists(kept) || !QFile::rename(m_dbPath, kept)) {
        // Nothing is destroyed: the store goes on with the file as it is.
        printLine(QStringLiteral("[DB] Could not read ") + m_dbPath +
                  QStringLiteral(" and could not move it aside; chats are not saved"));
        return;
    }
    // The damaged file's journal goes with it, where SQLite looks for it
    // beside the kept copy, and is never replayed into the fresh store. An
    // empty one holds nothing, and the shared-memory index is rebuilt from the
    // journal: those can go.
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-journal")}) {
        QFile journal(m_dbPath + suffix);
        if (journal.exists() && (journal.size() == 0 || !journal.rename(kept + suffix))) {
            journal.remove();
        }
    }
    QFile::remove(m_dbPath + QStringLiteral("-shm"));
    printLine(QStringLiteral("[DB] Could not read ") + m_dbPath + QStringLiteral("; kept it as ") + kept +
              QStringLiteral(" and started a fresh store"));
}

void DatabaseService::createTables()
{
    if (!m_db) {
        return;
    }
    for (const char *sql : schema) {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK && error) {
            printLine(QStringLiteral("[DB] Error: ") + QString::fromUtf8(error));
        }
        sqlite3_free(error);
    }
}

std::optional<QString> DatabaseService::getSetting(const QString &key) const
{
    Statement statement = prepare(m_db, "SELECT value FROM app_settings WHERE key = ?");
    if (!statement.isValid()) {
        return std::nullopt;
    }
    statement.bind(1, key);
    if (statement.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return statement.optionalText(0);
}

void DatabaseService::setSetting(const QString &key, const QString &value)
{
    Statement statement = prepare(m_db, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)");
    if (!statement.isValid()) {
        return;
    }
    statement.bind(1, key);
    statement.bind(2, value);
    if (statement.step() != SQLITE_DONE) {
        printLine(QStringLiteral("[DB] Error: ") + errorMessage(m_db));
    }
}

void DatabaseService::createConversation(const Conversation &conversation)
{
    // An upsert rather than INSERT OR REPLACE: with foreign keys on, a
    // replace deletes the old row first and the cascade takes its messages.
    Statement statement = prepare(m_db, "INSERT INTO conversations (id, title, created_at, updated_at) "
                                        "VALUES (?, ?, ?, ?) "
                                        "ON CONFLICT(id) DO UPDATE SET title = excluded.title, "
                                        "created_at = excluded.created_at, updated_at = excluded.updated_at");
    if (!statement.isValid()) {
        return;
    }
    statement.bind(1, conversation.id);
    statement.bind(2, conversation.title);
    statement.bind(3, conversation.createdAt);
    statement.bind(4, conversation.updatedAt);
    if (statement.step() != SQLITE_DONE) {
        printLine(QStringLiteral("[DB] Error: ") + errorMessage(m_db));
    }
}

void DatabaseService::updateConversation(const QString &id, const std::optional<QString> &title)
{
    const qint64 now = currentTimeMillis();
    Statement statement(m_db, title ? "UPDATE conversations SET title = ?, updated_at = ? WHERE id = ?"
                                    : "UPDATE conversations SET updated_at = ? WHERE id = ?");
    if (!statement.isValid()) {
        printLine(QStringLiteral("[DB] Error: ") + errorMessage(m_db));
        return;
    }
    int index = 1;
    if (title) {
        statement.bind(index++, *title);
    }
    statement.bind(index++, now);
    statement.bind(index, id);
    if (statement.step() != SQLITE_DONE) {
        printLine(QStringLiteral("[DB] Error: ") + errorMessage(m_db));
    }
}

void DatabaseService::saveMessage(const ChatMessage &message)
{
    Statement statement = prepare(m_db, "INSERT OR REPLACE INTO messages "
                                        "(id, conversation_id, role, content, timestamp, attached_files) "
                                        "VALUES (?, ?, ?, ?, ?, ?)");
    if (!statement.isValid()) {
        return;
    }
    statement.bind(1, message.id);
    statement.bind(2, message.conversationId);
    statement.bind(3, rawValue(message.role));
    statement.bind(4, message.content);
    statement.bind(5, message.timestamp);
    statement.bind(6, message.attachedFiles);
    if (statement.step() != SQLITE_DONE) {
        printLine(QStringLiteral("[DB] Error: ") + errorMessage(m_db));
    }
}

QList<Conversation> DatabaseService::getAllConversations() const
{
    QList<Conversation> result;
    Statement statement =
        prepare(m_db, "SELECT id, title, created_at, updated_at FROM conversations ORDER BY updated_at DESC");
    if (!statement.isValid()) {
        return result;
    }
    while (statement.step() == SQLITE_ROW) {
        result.append(
            Conversation{statement.text(0), statement.text(1), statement.integer(2), statement.integer(3)});
    }
    return result;
}

QList<SystemPrompt> DatabaseService::getAllSystemPrompts() const
{
    QList<SystemPrompt> result;
    Statement statement = prepare(
        m_db, "SELECT id, name, prompt, created_at, updated_at FROM system_prompts ORDER BY updated_at DESC");
    if (!statement.isValid()) {
        return result;
    }
    while (statement.step() == SQLITE_ROW) {
        result.append(SystemPrompt{statement.integer(0), statement.text(1), statement.text(2),
                                   statement.text(3), statement.text(4)});
    }
    return result;
}
