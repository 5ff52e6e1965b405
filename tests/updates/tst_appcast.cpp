#include "Models/Appcast.h"

#include <QTest>

// The update feed as the updater reads it, and the order of versions.
class TestAppcast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionOrder_data();
    void versionOrder();
    void notVersions_data();
    void notVersions();
    void items();
    void refusedItems_data();
    void refusedItems();
    void signatures_data();
    void signatures();
    void notesArePlainText_data();
    void notesArePlainText();
    void malformed_data();
    void malformed();
};

namespace {

QByteArray feedWith(const QByteArray &items)
{
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:kv=\"https://kestro.example/xmlns/update\">"
           "<channel><title>Kestro Vettora</title>" +
           items + "</channel></rss>";
}

QByteArray itemWith(const QByteArray &version, const QByteArray &enclosure, const QByteArray &more = {})
{
    return "<item><kv:version>" + version + "</kv:version>" + more + enclosure + "</item>";
}

const QByteArray signature = QByteArray(64, 's').toBase64();

QByteArray enclosure(const QByteArray &url, const QByteArray &length = "1234")
{
    return "<enclosure url=\"" + url + "\" length=\"" + length + "\" kv:edSignature=\"" + signature + "\"/>";
}

} // namespace

void TestAppcast::versionOrder_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");
    QTest::addColumn<bool>("same");
    QTest::newRow("missing components are zero") << "1.3"
                                                 << "1.3.0" << true;
    QTest::newRow("leading zeros say nothing") << "01.2"
                                               << "1.2" << true;
    QTest::newRow("build information takes no part") << "1.3.0+7"
                                                     << "1.3.0+8" << true;
    QTest::newRow("components are numbers, not text") << "1.9"
                                                      << "1.10" << false;
    QTest::newRow("first component first") << "1.99.99"
                                           << "2" << false;
    QTest::newRow("longer numbers than any integer") << "99999999999999999999"
                                                     << "100000000000000000000" << false;
    QTest::newRow("a pre-release below its release") << "1.4.0-beta.2"
                                                     << "1.4.0" << false;
    QTest::newRow("a pre-release above the release before") << "1.3.9"
                                                            << "1.4.0-alpha" << false;
    QTest::newRow("pre-release numbers by value") << "1.4.0-beta.2"
                                                  << "1.4.0-beta.10" << false;
    QTest::newRow("pre-release words as text") << "1.4.0-alpha"
                                               << "1.4.0-beta" << false;
    QTest::newRow("numbers before words") << "1.4.0-1"
                                          << "1.4.0-alpha" << false;
    QTest::newRow("a shorter list first") << "1.4.0-beta"
                                          << "1.4.0-beta.1" << false;
    QTest::newRow("zero is a version") << "0"
                                       << "0.0.1" << false;
}

void TestAppcast::versionOrder()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    QFETCH(bool, same);
    const std::optional<AppVersion> a = AppVersion::parse(lower);
    const std::optional<AppVersion> b = AppVersion::parse(higher);
    QVERIFY(a && b);
    // Each way round, so that the order is the same seen from either side.
    if (same) {
        QVERIFY(*a == *b && *b == *a);
        QVERIFY((*a <=> *b) == 0 && (*b <=> *a) == 0);
    } else {
        QVERIFY(*a<*b && * b> * a);
        QVERIFY(*a != *b);
    }
    QCOMPARE(a->text(), lower);
}

void TestAppcast::notVersions_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("a prefix") << "v1.2";
    QTest::newRow("blanks") << " 1.2";
    QTest::newRow("an empty component") << "1..2";
    QTest::newRow("a trailing dot") << "1.2.";
    QTest::newRow("an empty pre-release") << "1.2-";
    QTest::newRow("an empty pre-release identifier") << "1.2-beta..1";
    QTest::newRow("a comma") << "1,2";
    QTest::newRow("a path") << "1.2/../3";
    QTest::newRow("too long") << QString(65, QLatin1Char('1'));
}

void TestAppcast::notVersions()
{
    QFETCH(QString, text);
    QVERIFY(!AppVersion::parse(text));
}

void TestAppcast::items()
{
    const Appcast feed = Appcast::parse(
        feedWith("<item><title>Kestro Vettora 1.3</title><kv:version> 1.3.0 </kv:version>"
                 "<kv:displayVersion>1.3</kv:displayVersion><description>\n  Faster.\n  </description>"
                 "<pubDate>Mon, 03 Mar 2025 09:00:00 +0000</pubDate>"
                 "<enclosure url=\"https://downloads.kestro.example/kv-1.3.0.tar.gz\" length=\"52428800\" "
                 "type=\"application/gzip\" kv:edSignature=\"" +
                 signature +
                 "\" kv:arch=\"x86_64\"/>"
                 "<enclosure url=\"https://mirror.kestro.example/other.tar.gz\" length=\"1\"/></item>" +
                 itemWith("1.2.0", enclosure("https://downloads.kestro.example/kv-1.2.0.tar.gz", "10"))));
    QCOMPARE(feed.refused.size(), 0);
    QCOMPARE(feed.items.size(), 2);
    const AppcastItem &first = feed.items.at(0);
    QCOMPARE(first.title, QStringLiteral("Kestro Vettora 1.3"));
    QCOMPARE(first.version, QStringLiteral("1.3.0"));
    QCOMPARE(first.displayVersionString, QStringLiteral("1.3"));
    QCOMPARE(first.notes, QStringLiteral("Faster."));
    // The first enclosure is the release's.
    QCOMPARE(first.url, QUrl(QStringLiteral("https://downloads.kestro.example/kv-1.3.0.tar.gz")));
    QCOMPARE(first.length, qint64(52428800));
    QCOMPARE(first.signature, QByteArray(64, 's'));
    QCOMPARE(first.architecture, QStringLiteral("x86_64"));
    const AppcastItem &second = feed.items.at(1);
    QCOMPARE(second.displayVersionString, QStringLiteral("1.2.0"));
    QCOMPARE(second.notes, QString());
    QCOMPARE(second.architecture, QString());
}

void TestAppcast::refusedItems_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("reason");
    const QByteArray https = "https://downloads.kestro.example/kv.tar.gz";
    QTest::newRow("over http") << itemWith("1.3.0", enclosure("http://downloads.kestro.example/kv.tar.gz"))
                               << "1.3.0"
                               << "its download address is not an https address";
    QTest::newRow("another scheme") << itemWith("1.3.0", enclosure("file:///tmp/kv.tar.gz")) << "1.3.0"
                                    << "its download address is not an https address";
    QTest::newRow("no host") << itemWith("1.3.0", enclosure("https:///kv.tar.gz")) << "1.3.0"
                             << "its download address is not an https address";
    QTest::newRow("relative") << itemWith("1.3.0", enclosure("kv.tar.gz")) << "1.3.0"
                              << "its download address is not an https address";
    QTest::newRow("no download") << itemWith("1.3.0", {}) << "1.3.0"
                                 << "it has no download";
    QTest::newRow("no version") << itemWith({}, enclosure(https)) << ""
                                << "it has no valid version";
    QTest::newRow("not a version") << itemWith("latest", enclosure(https)) << ""
                                   << "it has no valid version";
    QTest::newRow("no length") << itemWith("1.3.0", "<enclosure url=\"" + https + "\"/>") << "1.3.0"
                               << "its download has no valid length";
    QTest::newRow("length zero") << itemWith("1.3.0", enclosure(https, "0")) << "1.3.0"
                                 << "its download has no valid length";
    QTest::newRow("negative length") << itemWith("1.3.0", enclosure(https, "-5")) << "1.3.0"
                                     << "its download has no valid length";
    QTest::newRow("length not a number") << itemWith("1.3.0", enclosure(https, "big")) << "1.3.0"
                                         << "its download has no valid length";
    QTest::newRow("longer than any download") << itemWith("1.3.0", enclosure(https, "1073741825")) << "1.3.0"
                                              << "its download has no valid length";
}

void TestAppcast::refusedItems()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, version);
    QFETCH(QString, reason);
    const Appcast feed = Appcast::parse(feedWith(item));
    QCOMPARE(feed.items.size(), 0);
    QCOMPARE(feed.refused.size(), 1);
    QCOMPARE(feed.refused.first().version, version);
    QCOMPARE(feed.refused.first().reason, reason);
}

void TestAppcast::signatures_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<std::optional<QByteArray>>("signature");
    QTest::newRow("64 bytes") << QByteArray(" kv:edSignature=\"" + signature + "\"")
                              << std::optional<QByteArray>(QByteArray(64, 's'));
    QTest::newRow("none") << QByteArray() << std::optional<QByteArray>();
    QTest::newRow("empty") << QByteArray(" kv:edSignature=\"\"") << std::optional<QByteArray>();
    QTest::newRow("63 bytes") << QByteArray(" kv:edSignature=\"" + QByteArray(63, 's').toBase64() + "\"")
                              << std::optional<QByteArray>();
    QTest::newRow("not Base64") << QByteArray(" kv:edSignature=\"not*base64!\"")
                                << std::optional<QByteArray>();
    QTest::newRow("another namespace")
        << QByteArray(" edSignature=\"" + signature + "\"") << std::optional<QByteArray>();
}

void TestAppcast::signatures()
{
    QFETCH(QByteArray, attribute);
    QFETCH(std::optional<QByteArray>, signature);
    const Appcast feed = Appcast::parse(feedWith(
        itemWith("1.3.0", "<enclosure url=\"https://downloads.kestro.example/kv.tar.gz\" length=\"9\"" +
                              attribute + "/>")));
    QCOMPARE(feed.items.size(), 1);
    QCOMPARE(feed.items.first().signature, signature);
}

void TestAppcast::notesArePlainText_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("notes");
    QTest::newRow("escaped markup stays text")
        << QByteArray("&lt;b&gt;Bold&lt;/b&gt; &amp; more") << QStringLiteral("<b>Bold</b> & more");
    QTest::newRow("markup in CDATA stays text")
        << QByteArray("<![CDATA[<script>alert(1)</script>]]>") << QStringLiteral("<script>alert(1)</script>");
    QTest::newRow("elements give their text")
        << QByteArray("<p>One</p><p>Two</p>") << QStringLiteral("OneTwo");
    QTest::newRow("lines kept") << QByteArray("First.\nSecond.") << QStringLiteral("First.\nSecond.");
}

void TestAppcast::notesArePlainText()
{
    QFETCH(QByteArray, description);
    QFETCH(QString, notes);
    const Appcast feed =
        Appcast::parse(feedWith(itemWith("1.3.0", enclosure("https://downloads.kestro.example/kv.tar.gz"),
                                         "<description>" + description + "</description>")));
    QCOMPARE(feed.items.size(), 1);
    QCOMPARE(feed.items.first().notes, notes);
}

void TestAppcast::malformed_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << "the feed is empty";
    QTest::newRow("only a declaration") << QByteArray("<?xml version=\"1.0\"?>") << "the feed is empty";
    QTest::newRow("not XML") << QByteArray("{\"items\": []}") << "";
    QTest::newRow("broken off") << feedWith(itemWith("1.3.0", {})).chopped(10) << "";
    QTest::newRow("a second root") << feedWith({}) + "<rss/>"
                                   << "";
    QTest::newRow("not RSS") << QByteArray("<feed><entry/></feed>") << "the feed is not an RSS document";
    QTest::newRow("RSS of another namespace")
        << QByteArray("<rss xmlns=\"urn:other\"><channel/></rss>") << "the feed is not an RSS document";
    QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"><item/></rss>")
                                << "the feed has no channel";
    QTest::newRow("a document type") << QByteArray(
                                            "<!DOCTYPE rss [<!ENTITY x \"xxxxxxxx\">]><rss><channel/></rss>")
                                     << "the feed carries a document type declaration";
    QTest::newRow("larger than a feed")
        << feedWith(QByteArray(Appcast::maxFeedSize, ' ')) << "the feed is larger than 1048576 bytes";
}

void TestAppcast::malformed()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, reason);
    try {
        (void)Appcast::parse(document);
        QFAIL("a feed was read");
    } catch (const Appcast::Error &error) {
        if (reason.isEmpty()) {
            // The XML reader's own words, with where it stopped.
            QVERIFY2(error.reason().contains(QStringLiteral("(line ")), qPrintable(error.reason()));
        } else {
            QCOMPARE(error.reason(), reason);
        }
    }
}

QTEST_GUILESS_MAIN(TestAppcast)
#include "tst_appcast.moc"
