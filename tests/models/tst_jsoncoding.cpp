#include "Models/JsonCoding.h"

#include <QJsonDocument>
#include <QTest>

class TestJsonCoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void int64_data();
    void int64();
    void optionalMembers();
    void topLevelShape();
};

void TestJsonCoding::int64_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");

    QTest::newRow("whole") << QByteArray(R"({"n": 42})") << true << qint64(42);
    QTest::newRow("negative") << QByteArray(R"({"n": -7})") << true << qint64(-7);
    QTest::newRow("whole written with a fraction") << QByteArray(R"({"n": 3.0})") << true << qint64(3);
    QTest::newRow("max") << QByteArray(R"({"n": 9223372036854775807})") << true
                         << std::numeric_limits<qint64>::max();
    QTest::newRow("min") << QByteArray(R"({"n": -9223372036854775808})") << true
                         << std::numeric_limits<qint64>::min();
    QTest::newRow("fraction") << QByteArray(R"({"n": 1.5})") << false << qint64(0);
    QTest::newRow("too large") << QByteArray(R"({"n": 1e30})") << false << qint64(0);
    QTest::newRow("text") << QByteArray(R"({"n": "42"})") << false << qint64(0);
    QTest::newRow("boolean") << QByteArray(R"({"n": true})") << false << qint64(0);
    QTest::newRow("null") << QByteArray(R"({"n": null})") << false << qint64(0);
    QTest::newRow("missing") << QByteArray(R"({})") << false << qint64(0);
}

void TestJsonCoding::int64()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    const QJsonObject object = Json::parseObject(json);
    if (ok) {
        QCOMPARE(Json::requireInt64(object, QStringLiteral("n")), value);
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodingError, (void)Json::requireInt64(object, QStringLiteral("n")));
    }
}

void TestJsonCoding::optionalMembers()
{
    const QJsonObject object = Json::parseObject(R"({"s": "x", "n": null, "b": 1})");
    QCOMPARE(Json::optionalString(object, QStringLiteral("s")), std::optional<QString>(QStringLiteral("x")));
    QCOMPARE(Json::optionalString(object, QStringLiteral("n")), std::nullopt);
    QCOMPARE(Json::optionalString(object, QStringLiteral("missing")), std::nullopt);
    // Present with the wrong type is a failure, not an absent value.
    QVERIFY_THROWS_EXCEPTION(DecodingError, (void)Json::optionalBool(object, QStringLiteral("b")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, (void)Json::requireString(object, QStringLiteral("n")));
}

void TestJsonCoding::topLevelShape()
{
    QVERIFY_THROWS_EXCEPTION(DecodingError, (void)Json::parseObject("[1, 2]"));
    QVERIFY_THROWS_EXCEPTION(DecodingError, (void)Json::parseObject("{not json"));
    QVERIFY_THROWS_EXCEPTION(DecodingError, (void)Json::parseArray("{}"));
    QCOMPARE(Json::parseArray("[1]").size(), 1);
}

QTEST_GUILESS_MAIN(TestJsonCoding)
#include "tst_jsoncoding.moc"
