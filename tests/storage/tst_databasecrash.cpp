#include "Services/DatabaseService.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <random>

// The chat store killed in the middle of its writes: a child process writes
// as the completion view model does (a conversation, the user's and the
// assistant's long messages, the retitle after the answer, and the backend
// address setting) and reports each write once the store has returned; it is
// killed with SIGKILL at random points. After every kill the file is sound,
// every reported write is in it, and a fresh store reads it back.
namespace {

constexpr quint64 seed = 0x6b657374726f;
constexpr int opsPerChat = 5;
const QString settingKey = QStringLiteral("kestro_api_url");

enum class Op { create, user, assistant, retitle, setting };

Op kindOf(qint64 n)
{
    return static_cast<Op>(n % opsPerChat);
}

QString conversationId(qint64 n)
{
    return QStringLiteral("conv_%1").arg(n / opsPerChat);
}

QString messageId(qint64 n)
{
    return QStringLiteral("msg_%1").arg(n);
}

// Long texts from every corner of Unicode: Latin with accents, Cyrillic,
// Arabic, CJK, combining marks, characters outside the BMP, quotes and SQL
// punctuation; now and then long enough to span many pages.
QString text(qint64 n)
{
    std::mt19937_64 random(seed ^ static_cast<quint64>(n) * 0x9e3779b97f4a7c15ULL);
    static const char32_t pool[] = {U'a',  U'Z',  U' ',      U'\n',     U'\'',         U'"',
                                    U';',  U'%',  U'é',      U'ß',      U'ж',          U'م',
                                    U'中', U'語', U'\u0301', U'\uFEFF', U'\U0001F600', U'\U0001D400'};
    const qsizetype length = random() % 8 == 0 ? 40000 + random() % 40000 : 1 + random() % 3000;
    std::u32string codePoints;
    codePoints.reserve(static_cast<size_t>(length));
    for (qsizetype i = 0; i < length; ++i) {
        codePoints.push_back(pool[random() % std::size(pool)]);
    }
    return QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size()));
}

QString title(qint64 n)
{
    // Whole code points, as the view model cuts its titles.
    const std::u32string codePoints = text(n).toStdU32String();
    return QStringLiteral("Chat %1 — ").arg(n / opsPerChat) +
           QString::fromUcs4(codePoints.data(), std::min<qsizetype>(40, qsizetype(codePoints.size())));
}

QString setting(qint64 n)
{
    return QStringLiteral("https://api-%1.kestro.example/it's").arg(n);
}

// The child: writes op after op from the first one given, reporting each on
// standard output once the store has returned, until it is killed.
int runWriter(const QString &folder, qint64 first)
{
    DatabaseService db(folder);
    for (qint64 n = first; n < first + 100000; ++n) {
        const QString id = conversationId(n);
        switch (kindOf(n)) {
        case Op::create:
            db.createConversation(Conversation{id, QStringLiteral("New Chat"), n, n});
            break;
        case Op::user:
            db.saveMessage(ChatMessage{messageId(n), id, MessageRole::user, text(n), n, std::nullopt});
            break;
        case Op::assistant:
            db.saveMessage(ChatMessage{messageId(n), id, MessageRole::assistant, text(n), n,
                                       QStringLiteral(R"([{"id":"f","name":"a.png"}])")});
            break;
        case Op::retitle:
            db.updateConversation(id, title(n));
            break;
        case Op::setting:
            db.setSetting(settingKey, setting(n));
            break;
        }
        std::fprintf(stderr, "ack %lld\n", static_cast<long long>(n));
        std::fflush(stderr);
    }
    return 0;
}

struct Row
{
    QString conversationId;
    QString role;
    QString content;
};

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column)) : QString();
}

} // namespace

class TestDatabaseCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWritesLoseNothingAcknowledged();

private:
    // Starts a writer from op `first` and kills it once `until` ops are
    // acknowledged; gives the last acknowledged op.
    [[nodiscard]] qint64 writeAndKill(const QString &folder, qint64 first, qint64 until);
    void verify(const QString &folder, qint64 acknowledged);
};

qint64 TestDatabaseCrash::writeAndKill(const QString &folder, qint64 first, qint64 until)
{
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    writer.setReadChannel(QProcess::StandardError);
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--writer"), folder, QString::number(first)});
    if (!writer.waitForStarted(30000)) {
        qWarning() << "writer did not start";
        return first - 1;
    }
    qint64 last = first - 1;
    const auto readAcks = [&] {
        while (writer.canReadLine()) {
            const QByteArray line = writer.readLine().trimmed();
            if (line.startsWith("ack ")) {
                last = line.mid(4).toLongLong();
            }
        }
    };
    while (last < until && writer.state() == QProcess::Running) {
        if (!writer.waitForReadyRead(60000)) {
            break;
        }
        readAcks();
    }
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    writer.waitForFinished(30000);
    // Whatever the writer reported before it died counts too.
    readAcks();
    return last;
}

void TestDatabaseCrash::verify(const QString &folder, qint64 acknowledged)
{
    const QString path = QDir(folder).filePath(QStringLiteral("kestro.db"));
    // The op after the last acknowledged one was under way: it may or may not
    // have reached the file, nothing after it can have.
    const qint64 inFlight = acknowledged + 1;

    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto closeDb = qScopeGuard([db] { sqlite3_close(db); });
    const auto query = [db](const char *sql, auto &&eachRow) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            return false;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            eachRow(stmt);
        }
        sqlite3_finalize(stmt);
        return true;
    };

    QStringList integrity;
    QVERIFY(query("PRAGMA integrity_check", [&](sqlite3_stmt *s) { integrity.append(columnText(s, 0)); }));
    QCOMPARE(integrity, QStringList{QStringLiteral("ok")});

    QHash<QString, Row> rows;
    QVERIFY(query("SELECT id, conversation_id, role, content FROM messages", [&](sqlite3_stmt *s) {
        rows.insert(columnText(s, 0), Row{columnText(s, 1), columnText(s, 2), columnText(s, 3)});
    }));
    for (qint64 n = 0; n <= inFlight; ++n) {
        const Op kind = kindOf(n);
        if (kind != Op::user && kind != Op::assistant) {
            continue;
        }
        const auto row = rows.constFind(messageId(n));
        if (row == rows.constEnd()) {
            QVERIFY2(n == inFlight,
                     qPrintable(QStringLiteral("acknowledged %1 is missing").arg(messageId(n))));
            continue;
        }
        QCOMPARE(row->conversationId, conversationId(n));
        QCOMPARE(row->role, kind == Op::user ? QStringLiteral("user") : QStringLiteral("assistant"));
        QVERIFY2(row->content == text(n), qPrintable(messageId(n)));
        rows.remove(messageId(n));
    }
    QVERIFY2(rows.isEmpty(), qPrintable(QStringList(rows.keys()).join(u',')));

    // A fresh store reads every conversation back with its latest title, and
    // the latest address.
    StdoutCapture out;
    DatabaseService fresh(folder);
    QHash<QString, QString> titles;
    for (const Conversation &conversation : fresh.getAllConversations()) {
        titles.insert(conversation.id, conversation.title);
    }
    for (qint64 n = 0; n <= inFlight; n += opsPerChat) {
        const QString id = conversationId(n);
        if (!titles.contains(id)) {
            QVERIFY2(n == inFlight, qPrintable(QStringLiteral("acknowledged %1 is missing").arg(id)));
            continue;
        }
        const qint64 retitle = n + qint64(Op::retitle);
        QStringList allowed;
        if (retitle <= acknowledged) {
            allowed = {title(retitle)};
        } else {
            allowed = {QStringLiteral("New Chat")};
            if (retitle == inFlight) {
                allowed.append(title(retitle));
            }
        }
        QVERIFY2(allowed.contains(titles.take(id)), qPrintable(id));
    }
    QVERIFY2(titles.isEmpty(), qPrintable(QStringList(titles.keys()).join(u',')));

    std::optional<QString> expectedSetting;
    for (qint64 n = acknowledged; n >= 0; --n) {
        if (kindOf(n) == Op::setting) {
            expectedSetting = setting(n);
            break;
        }
    }
    const std::optional<QString> stored = fresh.getSetting(settingKey);
    QVERIFY(stored == expectedSetting || (kindOf(inFlight) == Op::setting && stored == setting(inFlight)));
    QCOMPARE(out.text(), QString());
}

void TestDatabaseCrash::killedWritesLoseNothingAcknowledged()
{
    const int kills = qEnvironmentVariableIsSet("KESTRO_CRASH_KILLS")
                          ? qEnvironmentVariableIntValue("KESTRO_CRASH_KILLS")
                          : 20;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("com.kestro.vettora"));
    std::mt19937_64 random(seed);
    qint64 acknowledged = -1;
    for (int kill = 0; kill < kills; ++kill) {
        // The op under way at the kill is written again by the next writer,
        // as the program would redo it: every write is an upsert.
        const qint64 first = acknowledged + 1;
        const qint64 until = first + static_cast<qint64>(random() % 24);
        acknowledged = std::max(acknowledged, writeAndKill(folder, first, until));
        verify(folder, acknowledged);
        if (QTest::currentTestFailed()) {
            qWarning() << "after kill" << kill + 1 << "with" << acknowledged + 1 << "writes acknowledged";
            return;
        }
    }
    // The kills did land among the writes.
    QVERIFY(acknowledged >= kills);
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    }
    QCoreApplication app(argc, argv);
    TestDatabaseCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_databasecrash.moc"
