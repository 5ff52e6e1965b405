#include "Utilities/JWT.h"

#include <QTest>

#include <limits>
#include <optional>

using Outcome = std::optional<JWT::Error::Code>;
Q_DECLARE_METATYPE(Outcome)

namespace {

constexpr char header[] = "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9";
constexpr char signature[] = "c2lnbmF0dXJl";

QString piece(const QByteArray &json, bool padded = false)
{
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded) {
        options |= QByteArray::OmitTrailingEquals;
    }
    return QString::fromLatin1(json.toBase64(options));
}

QString token(const QString &payload)
{
    return QStringLiteral("%1.%2.%3").arg(QLatin1String(header), payload, QLatin1String(signature));
}

} // namespace

class TestJWT : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expiry_data();
    void expiry();
    void millisecondsLeft_data();
    void millisecondsLeft();
};

void TestJWT::expiry_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<Outcome>("error");
    QTest::addColumn<qint64>("msecs");

    const Outcome ok;
    const qint64 none = 0;
    const qint64 exp = 1700000000000;
    // 31 bytes: the Base64URL form needs padding and holds both "-" and "_".
    const QByteArray payload = R"({"sub":"??>>>","exp":1700000000})";
    QVERIFY(piece(payload).size() % 4 != 0);
    QVERIFY(piece(payload).contains(QLatin1Char('-')) && piece(payload).contains(QLatin1Char('_')));

    QTest::newRow("unpadded") << token(piece(payload)) << ok << exp;
    QTest::newRow("padded") << token(piece(payload, true)) << ok << exp;
    QTest::newRow("fraction kept") << token(piece(R"({"exp":1700000000.25})")) << ok << exp + 250;
    QTest::newRow("signature ignored")
        << QStringLiteral("%1.%2.!!not*base64").arg(QLatin1String(header), piece(payload)) << ok << exp;
    QTest::newRow("two dots in a row")
        << QStringLiteral("%1..%2.%3").arg(QLatin1String(header), piece(payload), QLatin1String(signature))
        << ok << exp;
    QTest::newRow("exp far beyond any date")
        << token(piece(R"({"exp":1e300})")) << ok << std::numeric_limits<qint64>::max();

    const Outcome malformed = JWT::Error::Code::malformed;
    QTest::newRow("empty") << QString() << malformed << none;
    QTest::newRow("two pieces") << QStringLiteral("%1.%2").arg(QLatin1String(header), piece(payload))
                                << malformed << none;
    QTest::newRow("ends in a dot") << QStringLiteral("%1.%2.").arg(QLatin1String(header), piece(payload))
                                   << malformed << none;
    QTest::newRow("four pieces") << token(piece(payload)) + QStringLiteral(".x") << malformed << none;

    const Outcome invalid = JWT::Error::Code::invalidPayload;
    QTest::newRow("array") << token(piece(R"([{"exp":1700000000}])")) << invalid << none;
    QTest::newRow("not JSON") << token(piece("exp=1700000000")) << invalid << none;
    // A decoder that skipped what it cannot read would get the whole exp
    // back from each of these.
    const QString quads = piece(R"({"exp":1700000000})");
    QVERIFY(quads.size() % 4 == 0);
    QTest::newRow("length mod 4 is 1") << token(quads + QLatin1Char('A')) << invalid << none;
    QTest::newRow("outside the alphabet")
        << token(quads.left(8) + QStringLiteral("*!~ ") + quads.mid(8)) << invalid << none;
    QTest::newRow("padding inside") << token(quads.left(8) + QStringLiteral("====") + quads.mid(8)) << invalid
                                    << none;

    const Outcome missingExp = JWT::Error::Code::missingExp;
    QTest::newRow("no exp") << token(piece(R"({"sub":"user_1"})")) << missingExp << none;
    QTest::newRow("exp as text") << token(piece(R"({"exp":"1700000000"})")) << missingExp << none;
    QTest::newRow("exp as boolean") << token(piece(R"({"exp":true})")) << missingExp << none;
    QTest::newRow("exp null") << token(piece(R"({"exp":null})")) << missingExp << none;
}

void TestJWT::expiry()
{
    QFETCH(QString, token);
    QFETCH(Outcome, error);
    QFETCH(qint64, msecs);

    try {
        const QDateTime expiry = JWT::expiry(token);
        QVERIFY2(!error, "expected an error");
        QCOMPARE(expiry.timeSpec(), Qt::UTC);
        QCOMPARE(expiry.toMSecsSinceEpoch(), msecs);
    } catch (const JWT::Error &e) {
        QVERIFY2(error, "unexpected error");
        QCOMPARE(e.code(), *error);
    }
}

void TestJWT::millisecondsLeft_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<qint64>("nowMsecs");
    QTest::addColumn<qint64>("left");

    constexpr qint64 min = std::numeric_limits<qint64>::min();
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const qint64 now = 1700000000000;
    QTest::newRow("a minute left") << token(piece(R"({"exp":1700000060})")) << now << qint64(60000);
    QTest::newRow("passed a second ago") << token(piece(R"({"exp":1699999999})")) << now << qint64(-1000);
    // A plain difference wraps round to a huge positive number here.
    QTest::newRow("exp far in the past") << token(piece(R"({"exp":-1e300})")) << now << min;
    QTest::newRow("exp far in the future") << token(piece(R"({"exp":1e300})")) << now << max - now;
    QTest::newRow("far past, now before 1970")
        << token(piece(R"({"exp":-1e300})")) << qint64(-5000) << min + 5000;
    QTest::newRow("far future, now before 1970") << token(piece(R"({"exp":1e300})")) << qint64(-5000) << max;
    QTest::newRow("smallest exp at the smallest now")
        << token(piece(R"({"exp":-1e300})")) << min << qint64(0);
}

void TestJWT::millisecondsLeft()
{
    QFETCH(QString, token);
    QFETCH(qint64, nowMsecs);
    QFETCH(qint64, left);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMsecs, Qt::UTC);
    QCOMPARE(JWT::millisecondsLeft(JWT::expiry(token), now), left);
}

QTEST_GUILESS_MAIN(TestJWT)
#include "tst_jwt.moc"
