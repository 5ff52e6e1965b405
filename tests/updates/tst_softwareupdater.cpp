#include "Services/SoftwareUpdater.h"
#include "Services/UpdateSignature.h"
#include "Views/Dashboard/UpdateCardPresenter.h"
#include "updates/updatetestsupport.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace UpdateTest;
using Kind = UpdateState::Kind;
using Phase = UpdateUserDriver::Phase;

Q_DECLARE_METATYPE(UpdateState)

namespace {

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder that the members should unpack to: files 0755 when the
// archive marks them executable, else 0644, folders 0755, links as they are.
QStringList expectedFolder(const QList<Entry> &entries)
{
    QTemporaryDir dir;
    for (const Entry &entry : entries) {
        const QByteArray path = QFile::encodeName(dir.filePath(entry.name));
        if (entry.type == QLatin1String("dir")) {
            ::mkdir(path.constData(), 0755);
        } else if (entry.type == QLatin1String("symlink")) {
            ::symlink(QFile::encodeName(entry.target).constData(), path.constData());
        } else if (entry.type == QLatin1String("hardlink")) {
            ::link(QFile::encodeName(dir.filePath(entry.target)).constData(), path.constData());
        } else {
            QFile file(dir.filePath(entry.name));
            file.open(QIODevice::WriteOnly);
            file.write(entry.data);
            file.close();
            ::chmod(path.constData(), (entry.mode.toUInt(nullptr, 8) & 0111) != 0 ? 0755 : 0644);
        }
    }
    return snapshot(dir.path());
}

QStringList besideTheProgram(const Harness &h)
{
    return QDir(QFileInfo(h.programFolder).absolutePath())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// The updater against a stand-in update server over real HTTP: what a check
// finds, how a download is refused, the installation and the automatic
// checks on a clock the test moves.
class TestSoftwareUpdater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void upToDate_data();
    void upToDate();
    void updateFound_data();
    void updateFound();
    void downloadedAndVerified();
    void refusedDownloads_data();
    void refusedDownloads();
    void refusedFeeds_data();
    void refusedFeeds();
    void feedUnreachable_data();
    void feedUnreachable();
    void malformedFeed_data();
    void malformedFeed();
    void laterAndAskingAgain();
    void initTestCase();
    void automaticCheck_data();
    void automaticCheck();
    void aUserCheckPutsTheAutomaticOneOff();
    void automaticChecksOff();
    void installReplacesTheProgram_data();
    void installReplacesTheProgram();
    void failedInstallLeavesTheProgram_data();
    void failedInstallLeavesTheProgram();
    void tamperedAfterTheCheck();
    void cannotReplaceItself_data();
    void cannotReplaceItself();
};

void TestSoftwareUpdater::upToDate_data()
{
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QStringList>("reports");
    // Both ways of being up to date: the not-found report, and the end of a
    // check with the updater's no-update error.
    QTest::newRow("nothing newer") << QStringList{"0.9.0", "1.0.0"} << QString()
                                   << QStringList{"willCheck", "didNotFind"};
    QTest::newRow("same release written shorter")
        << QStringList{"1.0"} << QString() << QStringList{"willCheck", "didNotFind"};
    QTest::newRow("a pre-release of this one")
        << QStringList{"1.0.0-rc.1"} << QString() << QStringList{"willCheck", "didNotFind"};
    QTest::newRow("no release at all")
        << QStringList{} << QString() << QStringList{"willCheck", "abort 1001"};
    QTest::newRow("newer, for another processor")
        << QStringList{"2.0.0"} << QStringLiteral("sparc64") << QStringList{"willCheck", "abort 1001"};
}

void TestSoftwareUpdater::upToDate()
{
    QFETCH(QStringList, versions);
    QFETCH(QString, architecture);
    QFETCH(QStringList, reports);
    Harness h;
    QList<FeedItem> items;
    for (const QString &version : versions) {
        FeedItem item = h.release(version);
        item.architecture = architecture;
        items << item;
    }
    h.serveFeed(items);
    QVERIFY(!h.start());
    h.updater->checkForUpdates();
    QVERIFY(h.waitFor(Kind::upToDate));
    QCOMPARE(h.delegate->reports, reports);
    QCOMPARE(h.states.first(), UpdateState::checking());
    QCOMPARE(h.states.last(), UpdateState::upToDate());
    // Nothing but the feed was asked for, as the program's own address.
    QCOMPARE(h.requestsFor("/update/appcast.xml"), 1);
    QCOMPARE(h.requestsFor("/releases/"), 0);
    QCOMPARE(h.network->requested(),
             (QList<QUrl>{QUrl(QStringLiteral("https://updates.kestro.example/update/appcast.xml"))}));
    const FakeHttpRequest &request = h.server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(request.header("User-Agent").value_or(QByteArray()).startsWith("Kestro Vettora/1.0.0"));
    QCOMPARE(h.driver.shown(), false);
}

void TestSoftwareUpdater::updateFound_data()
{
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("displayVersion");
    QTest::addColumn<UpdateState>("state");
    QTest::newRow("with notes") << QStringList{"1.3.0"} << QStringLiteral("Faster start.\nFewer crashes.")
                                << QString()
                                << UpdateState::available("1.3.0", "Faster start.\nFewer crashes.");
    QTest::newRow("without notes") << QStringList{"1.3.0"} << QString() << QString()
                                   << UpdateState::available("1.3.0", "");
    QTest::newRow("its display version")
        << QStringList{"1.3.0"} << QString() << QStringLiteral("1.3 (Spring)")
        << UpdateState::available("1.3 (Spring)", "");
    QTest::newRow("the newest of several") << QStringList{"1.2.0", "1.10.0", "1.9.5"} << QString()
                                           << QString() << UpdateState::available("1.10.0", "");
    QTest::newRow("the release over its pre-release") << QStringList{"1.3.0-beta.2", "1.3.0"} << QString()
                                                      << QString() << UpdateState::available("1.3.0", "");
    QTest::newRow("notes stay plain text")
        << QStringList{"1.3.0"} << QStringLiteral("<b>Bold</b> &amp; <script>") << QString()
        << UpdateState::available("1.3.0", "<b>Bold</b> &amp; <script>");
}

void TestSoftwareUpdater::updateFound()
{
    QFETCH(QStringList, versions);
    QFETCH(QString, notes);
    QFETCH(QString, displayVersion);
    QFETCH(UpdateState, state);
    Harness h;
    QList<FeedItem> items;
    for (const QString &version : versions) {
        FeedItem item = h.release(version, notes);
        item.displayVersion = displayVersion;
        items << item;
    }
    h.serveFeed(items);
    QVERIFY(!h.start());
    h.updater->checkForUpdates();
    QVERIFY(h.waitFor(Kind::available));
    QCOMPARE(h.service->state(), state);
    QCOMPARE(h.delegate->reports.size(), 2);
    QVERIFY(h.delegate->reports.last().startsWith(QStringLiteral("didFind ")));
    // The standard dialog offers it, with its notes.
    QVERIFY(h.driver.shown());
    QCOMPARE(h.driver.phase(), Phase::updateFound);
    QCOMPARE(h.driver.version(), state.version());
    QCOMPARE(h.driver.currentVersion(), QStringLiteral("1.0.0"));
    QCOMPARE(h.driver.notes(), notes);
    QVERIFY(h.driver.canVerify());
    // Nothing is downloaded before the user says so.
    QCOMPARE(h.requestsFor("/releases/"), 0);
}

void TestSoftwareUpdater::downloadedAndVerified()
{
    Harness h;
    const FeedItem release = h.release(QStringLiteral("1.3.0"), QStringLiteral("Notes"));
    h.serveFeed({release});
    QVERIFY(!h.start());
    QVERIFY(h.downloadRelease());
    QCOMPARE(h.kind(), Kind::readyToInstall);
    QCOMPARE(h.delegate->reports,
             (QStringList{"willCheck", "didFind 1.3.0", "willDownload 1.3.0", "didDownload 1.3.0"}));
    // downloading carries 0 and nothing moves it.
    QCOMPARE(h.states, (QList<UpdateState>{UpdateState::checking(), UpdateState::available("1.3.0", "Notes"),
                                           UpdateState::downloading(0), UpdateState::readyToInstall()}));
    QCOMPARE(h.requestsFor("/releases/kestro-vettora-1.3.0.tar.gz"), 1);
    // The archive lies in the cache folder, whole, and nothing else does.
    const QString archive = h.updater->downloadedArchive();
    QVERIFY(archive.startsWith(h.downloadFolder() + QLatin1Char('/')));
    QCOMPARE(h.downloads(), QStringList{archive});
    QCOMPARE(fileContent(archive), release.archive);
    QVERIFY(UpdateSignature::verifyFile(h.key.publicKey(), h.key.sign(release.archive), archive));
    QCOMPARE(h.driver.phase(), Phase::readyToInstall);
    QVERIFY(h.driver.shown());
    // Nothing is installed before the user says so.
    QVERIFY(h.relaunched.isEmpty());
    QCOMPARE(fileContent(h.programFolder + QStringLiteral("/Info.json")), infoJson(QStringLiteral("1.0.0")));
}

void TestSoftwareUpdater::refusedDownloads_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("signature of other bytes") << "other bytes"
                                              << "signature of version 1.3.0 does not match" << true;
    QTest::newRow("signed by another key") << "other key"
                                           << "signature of version 1.3.0 does not match" << true;
    QTest::newRow("item without signature") << "no signature"
                                            << "version 1.3.0 carries no signature" << false;
    QTest::newRow("signature not 64 bytes") << "short signature"
                                            << "version 1.3.0 carries no signature" << false;
    QTest::newRow("build without key") << "no key"
                                       << "this build has no key" << false;
    QTest::newRow("build with a broken key") << "broken key"
                                             << "this build has no key" << false;
    QTest::newRow("larger than the feed says") << "larger"
                                               << "larger than the feed says" << true;
    QTest::newRow("larger, with no length sent") << "larger streamed"
                                                 << "larger than the feed says" << true;
    QTest::newRow("shorter than the feed says") << "shorter"
                                                << "shorter than the feed says" << true;
    QTest::newRow("server error") << "not found"
                                  << "answered 404 for the download" << true;
}

void TestSoftwareUpdater::refusedDownloads()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(bool, fetched);
    Harness h;
    FeedItem release = h.release(QStringLiteral("1.3.0"));
    const QByteArray path = QUrl(release.url).path().toUtf8();
    const QByteArray genuine = release.archive;
    SigningKey otherKey;
    if (fault == QLatin1String("other bytes")) {
        release.signature = QString::fromLatin1(h.key.sign(genuine + "x").toBase64());
    } else if (fault == QLatin1String("other key")) {
        release.signature = QString::fromLatin1(otherKey.sign(genuine).toBase64());
    } else if (fault == QLatin1String("no signature")) {
        release.signature = QString();
    } else if (fault == QLatin1String("short signature")) {
        release.signature = QString::fromLatin1(h.key.sign(genuine).left(63).toBase64());
    } else if (fault == QLatin1String("no key")) {
        h.info.remove(BundleKeys::updatePublicKey);
    } else if (fault == QLatin1String("broken key")) {
        h.info.insert(BundleKeys::updatePublicKey, QStringLiteral("bm90IGEga2V5"));
    } else if (fault == QLatin1String("larger")) {
        h.routes.insert(path,
                        FakeHttpResponse::raw(200, "application/gzip", genuine + QByteArray(4096, 'x')));
    } else if (fault == QLatin1String("larger streamed")) {
        FakeHttpResponse pieces;
        pieces.bodyPieces = {genuine, QByteArray(4096, 'x')};
        h.routes.insert(path, pieces);
    } else if (fault == QLatin1String("shorter")) {
        h.routes.insert(path,
                        FakeHttpResponse::raw(200, "application/gzip", genuine.left(genuine.size() - 10)));
    } else if (fault == QLatin1String("not found")) {
        h.routes.insert(path, FakeHttpResponse::raw(404, "text/plain", "gone"));
    }
    h.serveFeed({release});
    QVERIFY(!h.start());
    QVERIFY(h.downloadRelease());
    QCOMPARE(h.kind(), Kind::error);
    QVERIFY2(h.service->state().message().contains(message, Qt::CaseInsensitive),
             qPrintable(h.service->state().message()));
    // Nothing of it is kept, and the dialog says why.
    QCOMPARE(h.downloads(), QStringList());
    QVERIFY(h.updater->downloadedArchive().isEmpty());
    QCOMPARE(h.driver.phase(), Phase::failed);
    QCOMPARE(h.driver.message(), h.service->state().message());
    QCOMPARE(h.requestsFor(path) > 0, fetched);
    QVERIFY(!h.delegate->reports.contains(QStringLiteral("didDownload 1.3.0")));
    QCOMPARE(fileContent(h.programFolder + QStringLiteral("/Info.json")), infoJson(QStringLiteral("1.0.0")));
    QVERIFY(h.relaunched.isEmpty());
}

void TestSoftwareUpdater::refusedFeeds_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("downloadURL");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("message");
    QTest::newRow("feed over http") << "http://updates.kestro.example" << downloadURL("1.3.0") << false
                                    << "The update feed address is not an https address: "
                                       "http://updates.kestro.example/update/appcast.xml";
    QTest::newRow("no update server")
        << "" << downloadURL("1.3.0") << false << "The update feed address is not an https address: none";
    QTest::newRow("download over http")
        << serverURL << "http://downloads.kestro.example/kestro-vettora-1.3.0.tar.gz" << true
        << "Version 1.3.0 was refused: its download address is not an https address";
    QTest::newRow("download of another scheme")
        << serverURL << "ftp://downloads.kestro.example/kv-1.3.0.tar.gz" << true
        << "Version 1.3.0 was refused: its download address is not an https "
           "address";
}

void TestSoftwareUpdater::refusedFeeds()
{
    QFETCH(QString, server);
    QFETCH(QString, downloadURL);
    QFETCH(bool, starts);
    QFETCH(QString, message);
    Harness h;
    h.info = bundleOf(QStringLiteral("1.0.0"), h.key.publicKeyBase64(), server);
    FeedItem release = h.release(QStringLiteral("1.3.0"));
    release.url = downloadURL;
    h.serveFeed({release});
    const std::optional<UpdaterError> startError = h.start();
    QCOMPARE(!startError, starts);
    if (!starts) {
        QCOMPARE(startError->localizedDescription, message);
        // A check asked for says so again; nothing reaches the network.
        h.updater->checkForUpdates();
        QVERIFY(h.waitFor(Kind::error));
        QCOMPARE(h.service->state().message(), message);
        QCOMPARE(h.server.requests().size(), 0);
        return;
    }
    h.updater->checkForUpdates();
    QVERIFY(h.waitFor(Kind::error));
    QCOMPARE(h.service->state().message(), message);
    QCOMPARE(h.delegate->reports, (QStringList{"willCheck", "abort 1003"}));
    QCOMPARE(h.server.requests().size(), 1);
}

void TestSoftwareUpdater::feedUnreachable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("server gone") << 0 << "The update server could not be reached: ";
    QTest::newRow("server error") << 500 << "The update server answered 500 for the feed";
    QTest::newRow("no feed there") << 404 << "The update server answered 404 for the feed";
}

void TestSoftwareUpdater::feedUnreachable()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    Harness h;
    QVERIFY(!h.start());
    if (status == 0) {
        h.server.close();
    } else {
        h.routes.insert("/update/appcast.xml", FakeHttpResponse::raw(status, "text/plain", "oops"));
    }
    h.updater->checkForUpdates();
    QVERIFY(h.waitFor(Kind::error));
    QVERIFY2(h.service->state().message().startsWith(message), qPrintable(h.service->state().message()));
    QCOMPARE(h.delegate->errors.last().code, int(UpdaterError::feedUnavailable));
    QCOMPARE(h.driver.shown(), false);
}

void TestSoftwareUpdater::malformedFeed_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::newRow("not XML") << QByteArray("{\"version\": \"2.0\"}");
    QTest::newRow("broken off") << QByteArray("<rss version=\"2.0\"><channel><item><title>Kes");
    QTest::newRow("not RSS") << QByteArray("<html><body>Maintenance</body></html>");
    QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"></rss>");
    QTest::newRow("entities") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaa\">]>"
                                            "<rss><channel><title>&a;</title></channel></rss>");
}

void TestSoftwareUpdater::malformedFeed()
{
    QFETCH(QByteArray, feed);
    Harness h;
    h.routes.insert("/update/appcast.xml", FakeHttpResponse::raw(200, "application/rss+xml", feed));
    QVERIFY(!h.start());
    h.updater->checkForUpdates();
    QVERIFY(h.waitFor(Kind::error));
    QVERIFY2(h.service->state().message().startsWith(QStringLiteral("The update feed cannot be read: ")),
             qPrintable(h.service->state().message()));
    QCOMPARE(h.delegate->errors.last().code, int(UpdaterError::feedUnreadable));
}

void TestSoftwareUpdater::laterAndAskingAgain()
{
    Harness h;
    h.serveFeed({h.release(QStringLiteral("1.3.0"))});
    QVERIFY(!h.start());
    h.updater->checkForUpdates();
    QVERIFY(h.waitFor(Kind::available));

    // Asked again while the dialog waits: the dialog comes back, no check.
    QSignalSpy presented(&h.driver, &UpdateUserDriver::presented);
    h.updater->checkForUpdates();
    QCOMPARE(presented.size(), 1);
    QCOMPARE(h.requestsFor("/update/"), 1);

    // Later: the dialog goes, the state stays; asking again checks again.
    h.driver.later();
    QVERIFY(!h.driver.shown());
    // A time for a change of state that must not come.
    QTest::qWait(20);
    QCOMPARE(h.kind(), Kind::available);
    h.updater->checkForUpdates();
    QTRY_COMPARE(h.requestsFor("/update/"), 2);
    QTRY_VERIFY(h.driver.shown());
    QCOMPARE(h.driver.phase(), Phase::updateFound);

    // Downloaded, then Later: asking again offers the installation again,
    // without a check or a second download.
    h.driver.install();
    QVERIFY(h.waitFor(Kind::readyToInstall));
    h.driver.later();
    QVERIFY(!h.driver.shown());
    h.updater->checkForUpdates();
    QVERIFY(h.driver.shown());
    QCOMPARE(h.driver.phase(), Phase::readyToInstall);
    QCOMPARE(h.requestsFor("/update/"), 2);
    QCOMPARE(h.requestsFor("/releases/"), 1);
    QCOMPARE(h.kind(), Kind::readyToInstall);
}

void TestSoftwareUpdater::automaticCheck_data()
{
    QTest::addColumn<bool>("checkedBefore");
    QTest::addColumn<qint64>("lastCheckAgo");
    QTest::addColumn<qint64>("firstCheckAfter");
    QTest::newRow("first start") << false << qint64(0) << qint64(43200);
    QTest::newRow("checked ten hours ago") << true << qint64(36000) << qint64(7200);
    QTest::newRow("checked two days ago") << true << qint64(172800) << qint64(0);
    QTest::newRow("a clock set back") << true << qint64(-5000) << qint64(43200);
}

void TestSoftwareUpdater::automaticCheck()
{
    QFETCH(bool, checkedBefore);
    QFETCH(qint64, lastCheckAgo);
    QFETCH(qint64, firstCheckAfter);
    Harness h;
    h.serveFeed({h.release(QStringLiteral("0.9.0"))});
    if (checkedBefore) {
        h.defaults.set(SoftwareUpdater::lastCheckKey,
                       h.clock.now().addSecs(-lastCheckAgo).toString(Qt::ISODateWithMs));
    }
    QVERIFY(!h.start());
    QCOMPARE(h.updater->automaticCheckInterval(), std::chrono::seconds(43200));
    if (firstCheckAfter > 0) {
        h.clock.advance(std::chrono::seconds(firstCheckAfter - 1));
        // A time for a request that must not come.
        QTest::qWait(20);
        QCOMPARE(h.server.requests().size(), 0);
        QCOMPARE(h.kind(), Kind::idle);
        h.clock.advance(1s);
    } else {
        h.clock.advance(0s);
    }
    QVERIFY(h.waitFor(Kind::upToDate));
    QCOMPARE(h.delegate->reports, (QStringList{"willCheck", "didNotFind"}));
    QCOMPARE(h.server.requests().size(), 1);
    QCOMPARE(h.updater->lastUpdateCheckDate(), h.clock.now());
    // An automatic check that finds nothing shows no dialog.
    QVERIFY(!h.driver.shown());

    // The next one comes a whole interval after this one.
    h.clock.advance(43199s);
    // A time for a request that must not come.
    QTest::qWait(20);
    QCOMPARE(h.server.requests().size(), 1);
    h.clock.advance(1s);
    QTRY_COMPARE(h.server.requests().size(), 2);
}

void TestSoftwareUpdater::aUserCheckPutsTheAutomaticOneOff()
{
    Harness h;
    h.serveFeed({h.release(QStringLiteral("1.3.0"))});
    QVERIFY(!h.start());
    h.clock.advance(40000s);
    h.updater->checkForUpdates();
    QVERIFY(h.waitFor(Kind::available));
    h.driver.later();
    QCOMPARE(h.server.requests().size(), 1);
    // The first start's due time has passed: nothing, the count starts anew
    // (a time for a request that must not come).
    h.clock.advance(43199s);
    QTest::qWait(20);
    QCOMPARE(h.server.requests().size(), 1);
    // An automatic check that finds an update offers it in the dialog.
    h.clock.advance(1s);
    QTRY_COMPARE(h.server.requests().size(), 2);
    QTRY_VERIFY(h.driver.shown());
    QCOMPARE(h.driver.phase(), Phase::updateFound);
    // While the dialog waits, an automatic check is put off by an interval.
    h.clock.advance(43200s);
    // A time for a request that must not come.
    QTest::qWait(20);
    QCOMPARE(h.server.requests().size(), 2);
}

void TestSoftwareUpdater::automaticChecksOff()
{
    Harness h;
    h.defaults.set(SoftwareUpdater::automaticChecksKey, false);
    h.serveFeed({h.release(QStringLiteral("1.3.0"))});
    QVERIFY(!h.start());
    QVERIFY(!h.updater->automaticallyChecksForUpdates());
    h.clock.advance(std::chrono::hours(24 * 30));
    // A time for a request that must not come.
    QTest::qWait(20);
    QCOMPARE(h.server.requests().size(), 0);
    QCOMPARE(h.clock.waiting(), 0);
    // The user may still check.
    h.updater->checkForUpdates();
    QVERIFY(h.waitFor(Kind::available));
}

void TestSoftwareUpdater::initTestCase()
{
    // The modes that files and folders are unpacked with, as users have it.
    ::umask(022);
}

void TestSoftwareUpdater::installReplacesTheProgram_data()
{
    QTest::addColumn<QString>("maker");
    // The same release as GNU tar makes it in each of its formats (a "./"
    // before every name, times with fractions of a second in the POSIX
    // format) and as Python's tarfile does.
    QTest::newRow("GNU tar, GNU format") << "tar-gnu";
    QTest::newRow("GNU tar, POSIX format") << "tar-posix";
    QTest::newRow("GNU tar, ustar format") << "tar-ustar";
    QTest::newRow("Python, GNU format") << "gnu";
    QTest::newRow("Python, POSIX format") << "pax";
    QTest::newRow("Python, ustar format") << "ustar";
}

void TestSoftwareUpdater::installReplacesTheProgram()
{
    QFETCH(QString, maker);
    Harness h;
    FeedItem release = h.release(QStringLiteral("1.3.0"));
    release.archive = archiveOf(releaseEntries(QStringLiteral("1.3.0")), maker);
    h.serveFeed({release});
    QVERIFY(!h.start());
    QVERIFY(h.downloadRelease());
    QCOMPARE(h.kind(), Kind::readyToInstall);
    const QFile::Permissions folderPermissions = QFileInfo(h.programFolder).permissions();

    h.driver.install();
    QCOMPARE(h.driver.phase(), Phase::installing);
    QTRY_COMPARE_WITH_TIMEOUT(h.relaunched.size(), 1, 30000);
    QCOMPARE(h.relaunched.first(), h.programFolder + QStringLiteral("/kestro-vettora"));
    // The folder is the new release's, whole and with every name as the
    // archive has it, in the old one's place.
    QCOMPARE(snapshot(h.programFolder), expectedFolder(releaseEntries(QStringLiteral("1.3.0"))));
    QCOMPARE(fileContent(h.programFolder + QStringLiteral("/libexec/notes.txt")),
             QByteArray("new in 1.3.0\n"));
    QVERIFY(!QFile::exists(h.programFolder + QStringLiteral("/only-in-the-old-release.txt")));
    QCOMPARE(QFileInfo(h.programFolder).permissions(), folderPermissions);
    // Nothing of the old release or of the unpacking stays beside it, and the
    // download is gone.
    QCOMPARE(besideTheProgram(h), QStringList{"kestro-vettora"});
    QCOMPARE(h.downloads(), QStringList());
}

void TestSoftwareUpdater::failedInstallLeavesTheProgram_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("message");
    const QList<Entry> release = releaseEntries(QStringLiteral("1.3.0"));
    const auto with = [&release](const QList<Entry> &more, const QString &maker = QStringLiteral("gnu")) {
        return archiveOf(QList<Entry>(release) << more, maker);
    };
    const QString outside = QDir::tempPath() + QStringLiteral("/kestro-update-escape-") +
                            QString::number(QCoreApplication::applicationPid());
    const QByteArray overTheBound = QByteArray::number(65 << 20);
    const auto pax = [](const QString &path) {
        return QJsonObject{{QStringLiteral("pax"), QJsonObject{{QStringLiteral("path"), path}}}};
    };
    const auto sparse = [](qint64 size, qint64 offset, qint64 length) {
        return QJsonObject{{QStringLiteral("size"), size},
                           {QStringLiteral("blocks"), QJsonArray{QJsonValue(QJsonArray{offset, length})}}};
    };

    // Names that lead out, as the header has them or as a POSIX-format
    // record renames them.
    QTest::newRow("member climbing out")
        << with({Entry{"../escaped.txt", "file", "x"}}) << "leads out of its folder (../escaped.txt)";
    QTest::newRow("member with an absolute name")
        << with({Entry{outside, "file", "x"}}) << QStringLiteral("absolute name (%1)").arg(outside);
    QTest::newRow("renamed to climb out")
        << with({Entry{"share/extra.txt", "file", "x"}.with(pax("../x"))}, "pax")
        << "leads out of its folder (../x)";
    QTest::newRow("renamed to an absolute name")
        << with({Entry{"share/extra.txt", "file", "x"}.with(pax("/x"))}, "pax") << "absolute name (/x)";

    // Links that lead out, alone or by way of another link.
    QTest::newRow("link to an absolute place") << with({Entry{"etc", "symlink", {}, "777", "/etc"}})
                                               << "the link etc leads out of the update (/etc)";
    QTest::newRow("link climbing out") << with({Entry{"share/up", "symlink", {}, "777", "../../outside"}})
                                       << "the link share/up leads out of the update (../../outside)";
    QTest::newRow("link climbing out through a link")
        << with({Entry{"share/top", "symlink", {}, "777", ".."},
                 Entry{"share/out", "symlink", {}, "777", "top/.."}})
        << "the link share/out leads out of the update (top/..)";
    QTest::newRow("writing through a link")
        << with({Entry{"out", "symlink", {}, "777", ".."}, Entry{"out/escaped.txt", "file", "x"}})
        << "the archive writes out/escaped.txt through the link out";
    QTest::newRow("a file over a link")
        << with({Entry{"out", "symlink", {}, "777", "../../outside"}, Entry{"out", "file", "x"}})
        << "the archive holds out twice";
    QTest::newRow("hard link to an absolute place")
        << with({Entry{"passwd", "hardlink", {}, "644", "/etc/passwd"}})
        << "the archive holds a hard link that leads out of its folder (passwd to /etc/passwd)";
    QTest::newRow("hard link climbing out")
        << with({Entry{"share/up", "hardlink", {}, "644", "../../outside"}})
        << "the archive holds a hard link that leads out of its folder (share/up to ../../outside)";
    QTest::newRow("hard link through a link")
        << with({Entry{"up", "symlink", {}, "777", ".."},
                 Entry{"stolen", "hardlink", {}, "644", "up/kestro-vettora/Info.json"}})
        << "the hard link stolen leads to up/kestro-vettora/Info.json through the link up";
    QTest::newRow("hard link to a link")
        << with({Entry{"elsewhere/libexec", "hardlink", {}, "644", "libexec"}})
        << "the hard link elsewhere/libexec leads to libexec, which is not a file";

    // A signed archive that unpacks to far more than a program, by what an
    // entry declares or by what it holds: refused before a byte past the
    // bound is written.
    QTest::newRow("a file far larger than a program")
        << with({Entry{"share/padding", "zeros", overTheBound}})
        << "it unpacks to more than 64 MiB, far more than the program needs (share/padding)";
    QTest::newRow("a contiguous file, type C")
        << with({Entry{"share/contiguous", "contiguous", overTheBound}})
        << "it unpacks to more than 64 MiB, far more than the program needs (share/contiguous)";
    QTest::newRow("a member of unknown type")
        << with({Entry{"share/unknown", "unknown", overTheBound}})
        << "it unpacks to more than 64 MiB, far more than the program needs (share/unknown)";
    QTest::newRow("a sparse file, mostly holes")
        << with({Entry{"share/holes", "sparse"}.with(sparse(100 << 20, (100 << 20) - 1, 1))}, "pax")
        << "it unpacks to more than 64 MiB, far more than the program needs (share/holes)";
    QTest::newRow("a sparse file holding more than it declares")
        << with({Entry{"share/lie", "sparse"}.with(sparse(10, 0, 65 << 20))}, "pax")
        << "it unpacks to more than 64 MiB, far more than the program needs (share/lie)";

    // Only files, folders and links.
    QTest::newRow("a named pipe") << with({Entry{"pipe", "fifo"}})
                                  << "pipe is neither a file, a folder nor a link";
    QTest::newRow("a device") << with({Entry{"share/null", "chardev"}})
                              << "share/null is neither a file, a folder nor a link";
    QTest::newRow("cut short") << archiveOf(release).chopped(40) << "the archive cannot be read";

    // What the folder must hold.
    QTest::newRow("no program in it") << archiveOf(release.mid(1)) << "it holds no program kestro-vettora";
    QTest::newRow("an older release under this one's name")
        << archiveOf(releaseEntries(QStringLiteral("0.9.0"))) << "it holds version 0.9.0, not 1.3.0";
    QTest::newRow("no information list")
        << archiveOf(QList<Entry>{release.first()}) << "it holds version ?, not 1.3.0";
}

void TestSoftwareUpdater::failedInstallLeavesTheProgram()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, message);
    Harness h;
    // A signed archive with what an installation must not accept.
    FeedItem release = h.release(QStringLiteral("1.3.0"));
    release.archive = archive;
    h.serveFeed({release});
    QVERIFY(!h.start());
    const QStringList before = snapshot(h.programFolder);
    const QStringList tempBefore = QDir::temp().entryList({QStringLiteral("kestro-update-*")});
    QVERIFY(h.downloadRelease());
    QCOMPARE(h.kind(), Kind::readyToInstall);

    h.driver.install();
    QVERIFY(h.waitFor(Kind::error, 30000));
    const QString text = h.service->state().message();
    QVERIFY2(text.startsWith(QStringLiteral("The update could not be installed: ")) &&
                 text.contains(message) && text.endsWith(QStringLiteral("Nothing was changed")),
             qPrintable(text));
    // The check went well: the card says that the installation failed.
    UpdateCardPresenter card;
    card.setUpdater(h.service.get());
    QCOMPARE(card.subtitle(), QStringLiteral("Could not install the update."));
    QCOMPARE(h.driver.phase(), Phase::failed);
    // The program and its folder are as they were; nothing was written
    // beside or outside it.
    QCOMPARE(snapshot(h.programFolder), before);
    QCOMPARE(besideTheProgram(h), QStringList{"kestro-vettora"});
    QCOMPARE(QDir(h.dir.path()).entryList({QStringLiteral("escaped.txt"), QStringLiteral("outside")}),
             QStringList());
    QCOMPARE(QDir::temp().entryList({QStringLiteral("kestro-update-*")}), tempBefore);
    QVERIFY(h.relaunched.isEmpty());
    QCOMPARE(h.downloads(), QStringList());
}

void TestSoftwareUpdater::tamperedAfterTheCheck()
{
    Harness h;
    h.serveFeed({h.release(QStringLiteral("1.3.0"))});
    QVERIFY(!h.start());
    QVERIFY(h.downloadRelease());
    const QStringList before = snapshot(h.programFolder);
    {
        QFile archive(h.updater->downloadedArchive());
        QVERIFY(archive.open(QIODevice::ReadWrite));
        archive.seek(archive.size() / 2);
        archive.write("tampered");
    }
    h.driver.install();
    QVERIFY(h.waitFor(Kind::error));
    QCOMPARE(h.service->state().message(),
             QStringLiteral("The downloaded update no longer matches its signature; it was deleted"));
    QCOMPARE(h.downloads(), QStringList());
    QCOMPARE(snapshot(h.programFolder), before);
    QVERIFY(h.relaunched.isEmpty());
}

void TestSoftwareUpdater::cannotReplaceItself_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder the user may not write") << true << "Kestro Vettora may not write to %1";
    QTest::newRow("not an installed folder")
        << false << "This copy of Kestro Vettora does not run from an installed program folder (%1)";
}

void TestSoftwareUpdater::cannotReplaceItself()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    if (readOnly && ::geteuid() == 0) {
        // The superuser may write anywhere: this case runs as nobody.
        QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestro-nobody-XXXXXX"));
        QVERIFY(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::WriteOther |
                                                       QFile::ExeOther));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("TMPDIR"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // The checkout may lie where nobody cannot read: the child gets its
        // own copy of what it reads from there.
        const QString sources = home.filePath(QStringLiteral("sources"));
        QVERIFY(QDir().mkpath(sources + QStringLiteral("/updates")));
        QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/updates/make_archive.py"),
                            sources + QStringLiteral("/updates/make_archive.py")));
        for (const QString &folder : {sources, sources + QStringLiteral("/updates")}) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
        }
        QVERIFY(QFile::setPermissions(sources + QStringLiteral("/updates/make_archive.py"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        environment.insert(QStringLiteral("KESTRO_TEST_SOURCE_DIR"), sources);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral("--"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("cannotReplaceItself:") + QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestSoftwareUpdater::cannotReplaceItself"), output.constData());
        return;
    }
    Harness h;
    QString folder = h.programFolder;
    if (readOnly) {
        folder = QFileInfo(h.programFolder).absolutePath();
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    } else {
        // As when it runs from the folder it was built in.
        h.programFolder = h.dir.filePath(QStringLiteral("build/KestroInterviewAssistant"));
        QDir().mkpath(h.programFolder);
        folder = h.programFolder;
    }
    const FeedItem release = h.release(QStringLiteral("1.3.0"));
    h.serveFeed({release});
    QVERIFY(!h.start());
    const QStringList before = snapshot(h.programFolder);
    QVERIFY(h.downloadRelease());
    const QString archive = h.updater->downloadedArchive();

    h.driver.install();
    QVERIFY(h.waitFor(Kind::error));
    // The dialog says where the verified download is; it is still there.
    QCOMPARE(h.driver.phase(), Phase::saved);
    QCOMPARE(h.driver.message(), reason.arg(folder));
    QCOMPARE(h.driver.savedPath(), archive);
    QCOMPARE(h.service->state().message(),
             reason.arg(folder) + QStringLiteral("; the verified update was saved at ") + archive);
    QCOMPARE(fileContent(archive), release.archive);
    QCOMPARE(h.downloads(), QStringList{archive});
    QCOMPARE(snapshot(h.programFolder), before);
    QVERIFY(h.relaunched.isEmpty());
    if (readOnly) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

QTEST_GUILESS_MAIN(TestSoftwareUpdater)
#include "tst_softwareupdater.moc"
