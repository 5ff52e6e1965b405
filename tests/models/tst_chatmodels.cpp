#include "Models/ChatModels.h"
#include "Models/JsonCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <type_traits>

// Times are stored as signed 64-bit milliseconds.
static_assert(std::is_same_v<decltype(Conversation::createdAt), qint64>);
static_assert(std::is_same_v<decltype(Conversation::updatedAt), qint64>);
static_assert(std::is_same_v<decltype(ChatMessage::timestamp), qint64>);
static_assert(std::is_same_v<decltype(AttachedFile::size), qint64>);

class TestChatModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identifiers_data();
    void identifiers();
    void roles_data();
    void roles();
    void attachedFiles_data();
    void attachedFiles();
    void attachedFilesEncoding();
    void records();
};

void TestChatModels::identifiers_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("conversation") << Conversation::newID() << Conversation::newID()
                                  << QStringLiteral("^conv_[0-9a-f]{32}$");
    QTest::newRow("message") << ChatMessage::newID() << ChatMessage::newID()
                             << QStringLiteral("^msg_[0-9a-f]{32}$");
}

void TestChatModels::identifiers()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, pattern);
    const QRegularExpression re(pattern);
    QVERIFY2(re.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(re.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void TestChatModels::roles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("role"); // -1: no role

    QTest::newRow("user") << "user" << int(MessageRole::user);
    QTest::newRow("assistant") << "assistant" << int(MessageRole::assistant);
    QTest::newRow("system") << "system" << int(MessageRole::system);
    QTest::newRow("capital first letter") << "User" << -1;
    QTest::newRow("upper case") << "SYSTEM" << -1;
    QTest::newRow("padded") << " user" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestChatModels::roles()
{
    QFETCH(QString, text);
    QFETCH(int, role);
    const std::optional<MessageRole> parsed = fromRawValue<MessageRole>(text);
    if (role < 0) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(int(*parsed), role);
    QCOMPARE(rawValue(*parsed), text);
}

void TestChatModels::attachedFiles_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<AttachedFile>>("files");

    const QList<AttachedFile> none;
    QTest::newRow("two files in order")
        << R"([{"id":"a1","name":"cv.pdf","type":"application/pdf","base64":"JVBERi0=","size":5},
              {"id":"a2","name":"x.png","type":"image/png","base64":"","size":0}])"
        << true
        << QList<AttachedFile>{{"a1", "cv.pdf", "application/pdf", "JVBERi0=", 5},
                               {"a2", "x.png", "image/png", "", 0}};
    QTest::newRow("size beyond 53 bits")
        << R"([{"id":"a","name":"n","type":"t","base64":"b","size":9007199254740993}])" << true
        << QList<AttachedFile>{{"a", "n", "t", "b", 9007199254740993LL}};
    QTest::newRow("empty list") << "[]" << true << none;
    QTest::newRow("extra member ignored")
        << R"([{"id":"a","name":"n","type":"t","base64":"b","size":1,"more":true}])" << true
        << QList<AttachedFile>{{"a", "n", "t", "b", 1}};
    // One bad file fails the whole text.
    QTest::newRow("second file lacks size")
        << R"([{"id":"a","name":"n","type":"t","base64":"b","size":1},{"id":"b","name":"n","type":"t","base64":"b"}])"
        << false << none;
    QTest::newRow("size as text") << R"([{"id":"a","name":"n","type":"t","base64":"b","size":"1"}])" << false
                                  << none;
    QTest::newRow("size with a fraction")
        << R"([{"id":"a","name":"n","type":"t","base64":"b","size":1.5}])" << false << none;
    QTest::newRow("name null") << R"([{"id":"a","name":null,"type":"t","base64":"b","size":1}])" << false
                               << none;
    QTest::newRow("element not an object") << R"(["a"])" << false << none;
    QTest::newRow("object instead of array") << R"({"id":"a"})" << false << none;
    QTest::newRow("not JSON") << "[" << false << none;
}

void TestChatModels::attachedFiles()
{
    QFETCH(QString, json);
    QFETCH(bool, ok);
    QFETCH(QList<AttachedFile>, files);
    if (!ok) {
        QVERIFY_THROWS_EXCEPTION(DecodingError, (void)decodeAttachedFiles(json));
        return;
    }
    const QList<AttachedFile> decoded = decodeAttachedFiles(json);
    QCOMPARE(decoded, files);
    QCOMPARE(decodeAttachedFiles(encodeAttachedFiles(decoded)), files);
}

void TestChatModels::attachedFilesEncoding()
{
    const QString text = encodeAttachedFiles({{"a1", "cv.pdf", "application/pdf", "JVBE", 5000000000LL}});
    QVERIFY(!text.contains(QLatin1Char('\n')));
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    QCOMPARE(array.size(), 1);
    const QJsonObject file = array.first().toObject();
    QCOMPARE(file.keys(), (QStringList{"base64", "id", "name", "size", "type"}));
    QCOMPARE(file.value("id").toString(), "a1");
    QCOMPARE(file.value("type").toString(), "application/pdf");
    QCOMPARE(file.value("size").toInteger(), 5000000000LL);
    QCOMPARE(encodeAttachedFiles({}), "[]");
}

void TestChatModels::records()
{
    // attachedFiles may be left out and is then absent.
    const ChatMessage message{"msg_1", "conv_1", MessageRole::assistant, "Hi", 1700000000123LL};
    QCOMPARE(message.attachedFiles, std::nullopt);
    QCOMPARE(message.timestamp, 1700000000123LL);

    ChatMessage withEmpty = message;
    withEmpty.attachedFiles = QString();
    QVERIFY(!(message == withEmpty));
    ChatMessage otherRole = message;
    otherRole.role = MessageRole::system;
    QVERIFY(!(message == otherRole));
    QVERIFY(message ==
            (ChatMessage{"msg_1", "conv_1", MessageRole::assistant, "Hi", 1700000000123LL, std::nullopt}));

    const Conversation conversation{"conv_1", "New Chat", 1000, 2000};
    QVERIFY(!(conversation == Conversation{"conv_1", "New Chat", 1000, 2001}));
    QVERIFY(conversation == (Conversation{"conv_1", "New Chat", 1000, 2000}));
}

QTEST_GUILESS_MAIN(TestChatModels)
#include "tst_chatmodels.moc"
