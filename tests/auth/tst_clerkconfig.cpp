#include "Services/BundleInfo.h"
#include "Services/ClerkConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QTest>

using Code = ClerkConfig::Error::Code;
Q_DECLARE_METATYPE(std::optional<Code>)

namespace {

QString b64(const QByteArray &text)
{
    return QString::fromLatin1(text.toBase64());
}

std::optional<Code> parseError(const QString &key)
{
    try {
        (void)ClerkConfig(key);
        return std::nullopt;
    } catch (const ClerkConfig::Error &error) {
        return error.code();
    }
}

} // namespace

class TestClerkConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void fromBundle_data();
    void fromBundle();
    void caseNames();
    void generatedInfoJson();
};

void TestClerkConfig::parse_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<Code>>("error");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("development");

    // 20 bytes: the Base64 form ends in one "=".
    const QByteArray host = "auth.kestro.example$";
    const QString padded = b64(host);
    QVERIFY(padded.endsWith(QLatin1Char('=')));
    const QString unpadded = padded.chopped(1);
    const QString url = QStringLiteral("https://auth.kestro.example");
    const std::optional<Code> ok;

    QTest::newRow("development") << "pk_test_" + padded << ok << url << true;
    QTest::newRow("production") << "pk_live_" + padded << ok << url << false;
    QTest::newRow("padding removed") << "pk_test_" + unpadded << ok << url << true;
    QTest::newRow("two padding characters removed") << "pk_live_" + b64("a.example$").remove(QLatin1Char('='))
                                                    << ok << QStringLiteral("https://a.example") << false;
    QTest::newRow("unknown prefix") << "pk_prod_" + padded << std::optional(Code::missingPrefix) << QString()
                                    << false;
    QTest::newRow("prefix in upper case")
        << "PK_TEST_" + padded << std::optional(Code::missingPrefix) << QString() << false;
    QTest::newRow("no prefix at all") << padded << std::optional(Code::missingPrefix) << QString() << false;
    QTest::newRow("empty key") << QString() << std::optional(Code::missingPrefix) << QString() << false;
    // ">>>?" encodes as "Pj4+Pw": the URL-safe form has "-" in place of "+".
    QTest::newRow("url-safe minus") << "pk_test_" + b64(">>>?$").replace(QLatin1Char('+'), QLatin1Char('-'))
                                    << std::optional(Code::invalidBase64) << QString() << false;
    QTest::newRow("url-safe underscore")
        << "pk_test_" + b64("???$").replace(QLatin1Char('/'), QLatin1Char('_'))
        << std::optional(Code::invalidBase64) << QString() << false;
    QTest::newRow("line break at the end") << "pk_test_" + padded + "\n"
                                           << std::optional(Code::invalidBase64) << QString() << false;
    QTest::newRow("blank inside") << "pk_test_" + padded.left(4) + " " + padded.mid(4)
                                  << std::optional(Code::invalidBase64) << QString() << false;
    QTest::newRow("length one past a multiple of four")
        << "pk_test_" + unpadded + "AA" << std::optional(Code::invalidBase64) << QString() << false;
    QTest::newRow("non-ascii character")
        << "pk_test_é" + padded << std::optional(Code::invalidBase64) << QString() << false;
    QTest::newRow("not utf-8") << "pk_test_" + b64("\xff\xfe.example$") << std::optional(Code::invalidBase64)
                               << QString() << false;
    QTest::newRow("prefix alone") << QStringLiteral("pk_test_") << std::optional(Code::missingTrailingDollar)
                                  << QString() << false;
    QTest::newRow("no dollar") << "pk_test_" + b64("clerk.kestro.example")
                               << std::optional(Code::missingTrailingDollar) << QString() << false;
    QTest::newRow("dollar alone: empty host")
        << "pk_test_" + b64("$") << std::optional(Code::invalidHost) << QString() << false;
    QTest::newRow("port") << "pk_test_" + b64("clerk.kestro.example:8443$")
                          << std::optional(Code::invalidHost) << QString() << false;
    QTest::newRow("path") << "pk_test_" + b64("clerk.kestro.example/v1$") << std::optional(Code::invalidHost)
                          << QString() << false;
    QTest::newRow("user part") << "pk_test_" + b64("me@clerk.kestro.example$")
                               << std::optional(Code::invalidHost) << QString() << false;
    QTest::newRow("query") << "pk_test_" + b64("clerk.kestro.example?a=1$")
                           << std::optional(Code::invalidHost) << QString() << false;
    QTest::newRow("upper-case host is rewritten") << "pk_test_" + b64("Clerk.Kestro.Example$")
                                                  << std::optional(Code::invalidHost) << QString() << false;
    QTest::newRow("blank in host") << "pk_test_" + b64("clerk kestro.example$")
                                   << std::optional(Code::invalidHost) << QString() << false;
}

void TestClerkConfig::parse()
{
    QFETCH(QString, key);
    QFETCH(std::optional<Code>, error);
    QFETCH(QString, url);
    QFETCH(bool, development);

    QCOMPARE(parseError(key), error);
    if (error) {
        return;
    }
    const ClerkConfig config(key);
    QCOMPARE(config.publishableKey(), key);
    QCOMPARE(config.frontendAPIURL(), QUrl(url));
    QCOMPARE(config.frontendAPIURL().toString(), url);
    QCOMPARE(config.isDevelopment(), development);
}

void TestClerkConfig::fromBundle_data()
{
    QTest::addColumn<QJsonObject>("info");
    QTest::addColumn<std::optional<Code>>("error");

    const QString key = "pk_test_" + b64("clerk.kestro.example$");
    QTest::newRow("valid") << QJsonObject{{"CLERK_PUBLISHABLE_KEY", key}} << std::optional<Code>();
    QTest::newRow("absent") << QJsonObject{{"CFBundleVersion", "1"}} << std::optional(Code::missingBundleKey);
    QTest::newRow("a number") << QJsonObject{{"CLERK_PUBLISHABLE_KEY", 12}}
                              << std::optional(Code::missingBundleKey);
    QTest::newRow("empty text") << QJsonObject{{"CLERK_PUBLISHABLE_KEY", ""}}
                                << std::optional(Code::missingBundleKey);
    // Blanks are not empty: they reach the parser, which finds no prefix.
    QTest::newRow("blanks") << QJsonObject{{"CLERK_PUBLISHABLE_KEY", "  "}}
                            << std::optional(Code::missingPrefix);
    QTest::newRow("parser error passes through")
        << QJsonObject{{"CLERK_PUBLISHABLE_KEY", "pk_test_"}} << std::optional(Code::missingTrailingDollar);
}

void TestClerkConfig::fromBundle()
{
    QFETCH(QJsonObject, info);
    QFETCH(std::optional<Code>, error);
    try {
        const ClerkConfig config = ClerkConfig::fromBundle(BundleInfo(info));
        QVERIFY(!error);
        QCOMPARE(config.publishableKey(), info.value("CLERK_PUBLISHABLE_KEY").toString());
    } catch (const ClerkConfig::Error &thrown) {
        QCOMPARE(std::optional(thrown.code()), error);
    }
}

void TestClerkConfig::caseNames()
{
    QCOMPARE(QByteArray(ClerkConfig::Error(Code::missingPrefix).what()), "missingPrefix");
    QCOMPARE(QByteArray(ClerkConfig::Error(Code::missingBundleKey).what()), "missingBundleKey");
    QCOMPARE(rawValue(Code::invalidHost), QStringLiteral("invalidHost"));
}

// The Info.json that the build writes beside the program carries a key that
// parses, and it names no real host unless the build says so.
void TestClerkConfig::generatedInfoJson()
{
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .absoluteFilePath(QStringLiteral("../KestroInterviewAssistant/Info.json"));
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const BundleInfo bundle = BundleInfo::fromFile(path);
    QVERIFY(bundle.string(BundleKeys::shortVersion).has_value());
    QVERIFY(bundle.string(BundleKeys::version).has_value());
    const ClerkConfig config = ClerkConfig::fromBundle(bundle);
    QCOMPARE(config.frontendAPIURL().scheme(), QStringLiteral("https"));
    QVERIFY(!config.frontendAPIURL().host().isEmpty());

    QCOMPARE(BundleInfo::fromFile(path + ".missing").value(BundleKeys::version),
             QJsonValue(QJsonValue::Undefined));
}

QTEST_GUILESS_MAIN(TestClerkConfig)
#include "tst_clerkconfig.moc"
