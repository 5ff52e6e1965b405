#include "Services/DatabaseService.h"
#include "ViewModels/ChatsViewModel.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Asks the sqlite3 command-line tool, so that what the store wrote is read
// back by an independent reader.
QString sqlite(const QString &dbPath, const QString &sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), dbPath, sql});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << "sqlite3 failed:" << process.readAllStandardError();
        return QStringLiteral("<sqlite3 failed>");
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

Conversation conversation(const QString &id, qint64 updatedAt,
                          const QString &title = QStringLiteral("New Chat"))
{
    return Conversation{id, title, 1000, updatedAt};
}

ChatMessage message(const QString &id, const QString &conversationId, const QString &content,
                    std::optional<QString> files = std::nullopt)
{
    return ChatMessage{id, conversationId, MessageRole::user, content, 1234, std::move(files)};
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void freshFolderGetsTheSchema();
    void reopenKeepsRows();
    void settings();
    void conversationsNewestFirst();
    void updateConversation();
    void recreatingAConversationKeepsItsMessages();
    void messages();
    void nullTextColumnsReadAsEmpty();
    void storeThatCannotOpen();
    void corruptFileIsLeftAlone();
    void chatsViewModelLoadsOnce();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->filePath(QStringLiteral("data/com.kestro.vettora")); }
};

void TestDatabase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDatabase::freshFolderGetsTheSchema()
{
    StdoutCapture out;
    DatabaseService db(folder());
    QVERIFY(db.isOpen());
    QCOMPARE(db.dbPath(), folder() + QStringLiteral("/kestro.db"));
    QVERIFY(QFile::exists(db.dbPath()));
    QCOMPARE(
        sqlite(db.dbPath(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                           "LIKE 'sqlite_%' ORDER BY rowid")),
        QStringLiteral("system_prompts\nconversations\nmessages\ninterview_sessions\napp_settings"));
    QCOMPARE(sqlite(db.dbPath(), QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    QCOMPARE(out.text(), QString());
}

void TestDatabase::reopenKeepsRows()
{
    {
        DatabaseService db(folder());
        db.createConversation(conversation(QStringLiteral("conv_a"), 2000));
        db.saveMessage(message(QStringLiteral("msg_a"), QStringLiteral("conv_a"), QStringLiteral("hello")));
        db.setSetting(QStringLiteral("kestro_api_url"), QStringLiteral("https://api.example"));
    }
    StdoutCapture out;
    DatabaseService again(folder());
    QCOMPARE(again.getAllConversations().size(), 1);
    QCOMPARE(again.getSetting(QStringLiteral("kestro_api_url")),
             std::optional<QString>("https://api.example"));
    QCOMPARE(sqlite(again.dbPath(), QStringLiteral("SELECT content FROM messages")), QStringLiteral("hello"));
    QCOMPARE(out.text(), QString());
}

void TestDatabase::settings()
{
    DatabaseService db(folder());
    QCOMPARE(db.getSetting(QStringLiteral("kestro_api_url")), std::nullopt);
    db.setSetting(QStringLiteral("kestro_api_url"), QStringLiteral("https://one.example"));
    db.setSetting(QStringLiteral("kestro_api_url"), QStringLiteral("https://two.example/it's"));
    QCOMPARE(db.getSetting(QStringLiteral("kestro_api_url")),
             std::optional<QString>("https://two.example/it's"));
    QCOMPARE(
        sqlite(db.dbPath(), QStringLiteral("SELECT count(*) FROM app_settings WHERE key = 'kestro_api_url'")),
        QStringLiteral("1"));
}

void TestDatabase::conversationsNewestFirst()
{
    DatabaseService db(folder());
    QVERIFY(db.getAllConversations().isEmpty());
    db.createConversation(conversation(QStringLiteral("conv_1"), 1000));
    db.createConversation(conversation(QStringLiteral("conv_3"), 3000));
    db.createConversation(conversation(QStringLiteral("conv_2"), 2000));
    const QList<Conversation> all = db.getAllConversations();
    QCOMPARE(all.size(), 3);
    QCOMPARE(all[0], conversation(QStringLiteral("conv_3"), 3000));
    QCOMPARE(all[1].updatedAt, 2000);
    QCOMPARE(all[2].updatedAt, 1000);
}

void TestDatabase::updateConversation()
{
    DatabaseService db(folder());
    db.createConversation(conversation(QStringLiteral("conv_u"), 5));
    StdoutCapture out;

    db.updateConversation(QStringLiteral("conv_u"), QStringLiteral("It's done"));
    Conversation stored = db.getAllConversations().first();
    QCOMPARE(stored.title, QStringLiteral("It's done"));
    QCOMPARE(stored.createdAt, 1000);
    QVERIFY(stored.updatedAt > 5);

    db.updateConversation(QStringLiteral("conv_u"));
    const Conversation again = db.getAllConversations().first();
    QCOMPARE(again.title, QStringLiteral("It's done"));
    QCOMPARE(again.createdAt, 1000);
    QVERIFY(again.updatedAt >= stored.updatedAt);

    db.updateConversation(QStringLiteral("conv_missing"), QStringLiteral("x"));
    QCOMPARE(db.getAllConversations().size(), 1);
    QCOMPARE(out.text(), QString());
}

void TestDatabase::recreatingAConversationKeepsItsMessages()
{
    DatabaseService db(folder());
    db.createConversation(conversation(QStringLiteral("conv_k"), 1000));
    db.saveMessage(message(QStringLiteral("msg_1"), QStringLiteral("conv_k"), QStringLiteral("first")));
    db.saveMessage(message(QStringLiteral("msg_2"), QStringLiteral("conv_k"), QStringLiteral("second")));

    db.createConversation(conversation(QStringLiteral("conv_k"), 4000, QStringLiteral("Retitled")));

    QCOMPARE(db.getAllConversations(),
             QList<Conversation>{conversation(QStringLiteral("conv_k"), 4000, QStringLiteral("Retitled"))});
    QCOMPARE(
        sqlite(db.dbPath(), QStringLiteral("SELECT count(*) FROM messages WHERE conversation_id = 'conv_k'")),
        QStringLiteral("2"));
}

void TestDatabase::messages()
{
    DatabaseService db(folder());
    db.createConversation(conversation(QStringLiteral("conv_m"), 1000));
    StdoutCapture out;

    db.saveMessage(message(QStringLiteral("msg_x"), QStringLiteral("conv_m"), QStringLiteral("draft")));
    const QString files =
        QStringLiteral(R"([{"id":"f1","name":"a.png","type":"image/png","base64":"AA==","size":1}])");
    db.saveMessage(
        message(QStringLiteral("msg_x"), QStringLiteral("conv_m"), QStringLiteral("It's final"), files));
    QCOMPARE(sqlite(db.dbPath(), QStringLiteral("SELECT count(*), content, attached_files FROM messages")),
             QStringLiteral("1|It's final|") + files);

    db.saveMessage(message(QStringLiteral("msg_y"), QStringLiteral("conv_m"), QStringLiteral("no files")));
    QCOMPARE(sqlite(db.dbPath(),
                    QStringLiteral("SELECT attached_files IS NULL, role FROM messages WHERE id = 'msg_y'")),
             QStringLiteral("1|user"));

    // The foreign key refuses a message of an unknown conversation, quietly.
    db.saveMessage(message(QStringLiteral("msg_z"), QStringLiteral("conv_unknown"), QStringLiteral("lost")));
    QCOMPARE(sqlite(db.dbPath(), QStringLiteral("SELECT count(*) FROM messages WHERE id = 'msg_z'")),
             QStringLiteral("0"));
    QCOMPARE(out.text(), QString());
}

void TestDatabase::nullTextColumnsReadAsEmpty()
{
    DatabaseService db(folder());
    QCOMPARE(sqlite(db.dbPath(),
                    QStringLiteral("INSERT INTO system_prompts (name, prompt, created_at, updated_at) "
                                   "VALUES ('Terse', 'Be brief', NULL, NULL); SELECT 'ok'")),
             QStringLiteral("ok"));
    QCOMPARE(
        sqlite(db.dbPath(), QStringLiteral("INSERT INTO system_prompts (name, prompt) VALUES ('Kind', 'Be "
                                           "kind'); SELECT 'ok'")),
        QStringLiteral("ok"));
    const QList<SystemPrompt> prompts = db.getAllSystemPrompts();
    QCOMPARE(prompts.size(), 2);
    // The row with a date sorts before the NULL one.
    QCOMPARE(prompts[0].name, QStringLiteral("Kind"));
    QCOMPARE(prompts[0].createdAt.size(), 19); // "YYYY-MM-DD HH:MM:SS"
    QCOMPARE(prompts[1].name, QStringLiteral("Terse"));
    QCOMPARE(prompts[1].createdAt, QString());
    QCOMPARE(prompts[1].updatedAt, QString());
}

void TestDatabase::storeThatCannotOpen()
{
    // A file stands where the data folder should be, so nothing can be made.
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = blocker + QStringLiteral("/com.kestro.vettora");

    StdoutCapture out;
    DatabaseService db(path);
    QVERIFY(!db.isOpen());
    QCOMPARE(out.text(),
             QStringLiteral("[DB] Failed to open database at ") + path + QStringLiteral("/kestro.db\n"));

    QCOMPARE(db.getSetting(QStringLiteral("kestro_api_url")), std::nullopt);
    db.setSetting(QStringLiteral("kestro_api_url"), QStringLiteral("x"));
    db.createConversation(conversation(QStringLiteral("conv_1"), 1));
    db.updateConversation(QStringLiteral("conv_1"));
    db.saveMessage(message(QStringLiteral("msg_1"), QStringLiteral("conv_1"), QStringLiteral("x")));
    QVERIFY(db.getAllConversations().isEmpty());
    QVERIFY(db.getAllSystemPrompts().isEmpty());
    const QStringList lines = out.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 8);
    for (const QString &line : lines.mid(1)) {
        QVERIFY2(line == QLatin1String("[DB] Prepare error: database is not open") ||
                     line == QLatin1String("[DB] Error: database is not open"),
                 qPrintable(line));
    }
}

void TestDatabase::corruptFileIsLeftAlone()
{
    QVERIFY(QDir().mkpath(folder()));
    const QString path = folder() + QStringLiteral("/kestro.db");
    QByteArray garbage(8192, '\0');
    for (int i = 0; i < garbage.size(); ++i) {
        garbage[i] = char((i * 37 + 11) % 251);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    StdoutCapture out;
    {
        DatabaseService db(folder());
        QVERIFY(out.text().contains(QStringLiteral("[DB] Error: file is not a database")));
        QCOMPARE(db.getSetting(QStringLiteral("kestro_api_url")), std::nullopt);
        db.setSetting(QStringLiteral("kestro_api_url"), QStringLiteral("x"));
        QVERIFY(db.getAllConversations().isEmpty());
        QVERIFY(out.text().contains(QStringLiteral("[DB] Prepare error: file is not a database")));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), garbage);
}

void TestDatabase::chatsViewModelLoadsOnce()
{
    DatabaseService db(folder());
    db.createConversation(conversation(QStringLiteral("conv_old"), 1000));
    db.createConversation(conversation(QStringLiteral("conv_new"), 2000));
    ChatsViewModel chats(db);
    QCOMPARE(chats.conversations().size(), 2);
    QCOMPARE(chats.conversations()[0].id, QStringLiteral("conv_new"));
    QCOMPARE(chats.conversations()[1].id, QStringLiteral("conv_old"));

    db.createConversation(conversation(QStringLiteral("conv_later"), 3000));
    QCOMPARE(chats.conversations().size(), 2);
    ChatsViewModel fresh(db);
    QCOMPARE(fresh.conversations().size(), 3);
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
