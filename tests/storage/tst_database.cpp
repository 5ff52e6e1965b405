#include "Services/DatabaseService.h"
#include "ViewModels/ChatsViewModel.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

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
    void filesAreTheUsersAlone();
    void reopenKeepsRows();
    void settings();
    void conversationsNewestFirst();
    void updateConversation();
    void recreatingAConversationKeepsItsMessages();
    void messages();
    void nullTextColumnsReadAsEmpty();
    void storeThatCannotOpen();
    void damagedFileIsKeptAndAFreshStoreStarts_data();
    void damagedFileIsKeptAndAFreshStoreStarts();
    void lockedDatabaseIsWaitedFor();
    void writesOnAFullDiskAreReported();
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

// Under the usual umask 022 the chats are readable by their user alone: the
// folder, the database and its journal and shared-memory index, when made
// and when found readable by others.
void TestDatabase::filesAreTheUsersAlone()
{
    const QString folder = m_dir->filePath(QStringLiteral("data/com.kestro.vettora"));
    const QString database = folder + QStringLiteral("/kestro.db");
    const mode_t previous = ::umask(022);
    const auto restoreUmask = qScopeGuard([previous] { ::umask(previous); });
    const auto modeOf = [](const QString &file) {
        struct stat info
        {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    const auto check = [&] {
        QCOMPARE(modeOf(m_dir->filePath(QStringLiteral("data"))), 0700U);
        QCOMPARE(modeOf(folder), 0700U);
        for (const char *suffix : {"", "-wal", "-shm"}) {
            QCOMPARE(modeOf(database + QLatin1String(suffix)), 0600U);
        }
    };
    {
        StdoutCapture out;
        DatabaseService store(folder);
        store.setSetting(QStringLiteral("kestro_api_url"), QStringLiteral("http://127.0.0.1:1"));
        check();
        if (QTest::currentTestFailed()) {
            return;
        }
        // Found readable by others while another connection holds the
        // journal open.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            QVERIFY(::chmod(QFile::encodeName(database + QLatin1String(suffix)).constData(), 0644) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        DatabaseService again(folder);
        check();
        QCOMPARE(again.getSetting(QStringLiteral("kestro_api_url")), QStringLiteral("http://127.0.0.1:1"));
    }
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

    QCOMPARE(out.text(), QString());

    // The foreign key refuses a message of an unknown conversation, and says
    // so in one line that names no value.
    db.saveMessage(message(QStringLiteral("msg_z"), QStringLiteral("conv_unknown"), QStringLiteral("lost")));
    QCOMPARE(sqlite(db.dbPath(), QStringLiteral("SELECT count(*) FROM messages WHERE id = 'msg_z'")),
             QStringLiteral("0"));
    QCOMPARE(out.text(), QStringLiteral("[DB] Error: FOREIGN KEY constraint failed\n"));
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

void TestDatabase::damagedFileIsKeptAndAFreshStoreStarts_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QByteArray>("journal");

    QByteArray garbage(8192, '\0');
    for (int i = 0; i < garbage.size(); ++i) {
        garbage[i] = char((i * 37 + 11) % 251);
    }
    // A real store with a history long enough to span many pages.
    QTemporaryDir source;
    {
        DatabaseService db(source.path());
        db.createConversation(conversation(QStringLiteral("conv_old"), 1000));
        for (int i = 0; i < 200; ++i) {
            db.saveMessage(message(QStringLiteral("msg_%1").arg(i), QStringLiteral("conv_old"),
                                   QString(1000, QChar(u'a' + i % 26))));
        }
    }
    QFile sourceFile(source.filePath(QStringLiteral("kestro.db")));
    sourceFile.open(QIODevice::ReadOnly);
    const QByteArray whole = sourceFile.readAll();
    QByteArray zeroedHeader = whole;
    zeroedHeader.replace(0, 100, QByteArray(100, '\0'));

    QTest::newRow("random bytes") << garbage << QByteArray();
    QTest::newRow("a text file") << QByteArray("kestro_api_url=https://api.example\n[chats]\n")
                                 << QByteArray();
    QTest::newRow("half a database") << whole.left(whole.size() / 2) << QByteArray();
    QTest::newRow("zeroed header") << zeroedHeader << QByteArray();
    QTest::newRow("random bytes with a journal beside") << garbage << garbage.left(4096);
}

void TestDatabase::damagedFileIsKeptAndAFreshStoreStarts()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QByteArray, journal);
    QVERIFY(QDir().mkpath(folder()));
    const QString path = folder() + QStringLiteral("/kestro.db");
    const auto write = [](const QString &filePath, const QByteArray &bytes) {
        QFile file(filePath);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(path, damaged));
    if (!journal.isEmpty()) {
        QVERIFY(write(path + QStringLiteral("-wal"), journal));
    }

    StdoutCapture out;
    {
        DatabaseService db(folder());
        QVERIFY(db.isOpen());
        db.createConversation(conversation(QStringLiteral("conv_new"), 2000));
        db.saveMessage(
            message(QStringLiteral("msg_new"), QStringLiteral("conv_new"), QStringLiteral("kept")));
        db.setSetting(QStringLiteral("kestro_api_url"), QStringLiteral("https://api.example"));
        QCOMPARE(db.getAllConversations(),
                 QList<Conversation>{conversation(QStringLiteral("conv_new"), 2000)});
    }

    // One line says where the damaged file went; nothing else fails.
    const QStringList copies = QDir(folder()).entryList({QStringLiteral("kestro.db.unreadable-*")});
    QCOMPARE(copies.size(), journal.isEmpty() ? 1 : 2);
    const QString kept = folder() + u'/' + copies.first();
    QCOMPARE(out.text(), QStringLiteral("[DB] Could not read ") + path + QStringLiteral("; kept it as ") +
                             kept + QStringLiteral(" and started a fresh store\n"));
    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), damaged);
    if (!journal.isEmpty()) {
        QFile keptJournal(kept + QStringLiteral("-wal"));
        QVERIFY(keptJournal.open(QIODevice::ReadOnly));
        QCOMPARE(keptJournal.readAll(), journal);
    }

    // The fresh store is sound and reads back in a later start.
    QCOMPARE(sqlite(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    StdoutCapture later;
    DatabaseService again(folder());
    QCOMPARE(again.getAllConversations(),
             QList<Conversation>{conversation(QStringLiteral("conv_new"), 2000)});
    QCOMPARE(sqlite(path, QStringLiteral("SELECT content FROM messages")), QStringLiteral("kept"));
    QCOMPARE(again.getSetting(QStringLiteral("kestro_api_url")),
             std::optional<QString>("https://api.example"));
    QCOMPARE(later.text(), QString());
}

void TestDatabase::lockedDatabaseIsWaitedFor()
{
    DatabaseService db(folder());
    db.createConversation(conversation(QStringLiteral("conv_l"), 1000));

    // Another connection holds the write lock for a moment, as a second
    // program or a backup would.
    std::promise<void> locked;
    std::thread holder([path = db.dbPath(), &locked] {
        sqlite3 *other = nullptr;
        sqlite3_open(path.toUtf8().constData(), &other);
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    locked.get_future().wait();

    StdoutCapture out;
    db.saveMessage(message(QStringLiteral("msg_l"), QStringLiteral("conv_l"), QStringLiteral("waited")));
    holder.join();
    QCOMPARE(out.text(), QString());
    QCOMPARE(sqlite(db.dbPath(), QStringLiteral("SELECT content FROM messages WHERE id = 'msg_l'")),
             QStringLiteral("waited"));
}

void TestDatabase::writesOnAFullDiskAreReported()
{
    DatabaseService db(folder());
    db.createConversation(conversation(QStringLiteral("conv_f"), 1000));
    db.saveMessage(message(QStringLiteral("msg_before"), QStringLiteral("conv_f"), QStringLiteral("before")));

    // The disk fills up: no file of this process may grow beyond a page past
    // the largest of the store's files.
    qint64 largest = 0;
    for (const QFileInfo &info : QDir(folder()).entryInfoList(QDir::Files)) {
        largest = std::max(largest, info.size());
    }
    StdoutCapture out;
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = static_cast<rlim_t>(largest + 4096);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);

    const QString secret = QStringLiteral("secret-") + QString(64 * 1024, u'x');
    db.saveMessage(message(QStringLiteral("msg_lost"), QStringLiteral("conv_f"), secret));
    db.setSetting(QStringLiteral("kestro_api_url"), secret);
    db.createConversation(Conversation{QStringLiteral("conv_lost"), secret, 1000, 1000});
    db.updateConversation(QStringLiteral("conv_f"), secret);

    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    // One line per failed write, with SQLite's message and none of the values.
    const QStringList lines = out.text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    for (const QString &line : lines) {
        QVERIFY2(line.startsWith(QLatin1String("[DB] Error: ")) && line.size() > 12, qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("secret")) && !line.contains(QLatin1String("xxxx")),
                 qPrintable(line.left(200)));
    }

    // With room again the store goes on, and what was written before is there.
    db.saveMessage(message(QStringLiteral("msg_after"), QStringLiteral("conv_f"), QStringLiteral("after")));
    QCOMPARE(sqlite(db.dbPath(), QStringLiteral("SELECT group_concat(content, ',') FROM "
                                                "(SELECT content FROM messages ORDER BY id)")),
             QStringLiteral("after,before"));
    QCOMPARE(db.getAllConversations(), QList<Conversation>{conversation(QStringLiteral("conv_f"), 1000)});
    QCOMPARE(db.getSetting(QStringLiteral("kestro_api_url")), std::nullopt);
    QCOMPARE(sqlite(db.dbPath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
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
