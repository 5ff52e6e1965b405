#include "Services/SoftwareUpdater.h"
#include "Services/UpdateClock.h"
#include "Services/UpdateUserDriver.h"
#include "Services/UpdaterService.h"
#include "updates/updatetestsupport.h"

#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

using namespace UpdateTest;
using Kind = UpdateState::Kind;

Q_DECLARE_METATYPE(UpdateState)

namespace {

// An update service of a test build, started, whose updater reaches nothing.
struct Service
{
    explicit Service(QJsonObject info = bundleOf(QStringLiteral("1.0.0"), QString()))
        : defaults(dir.filePath(QStringLiteral("settings.conf")))
    {
        SoftwareUpdater::Environment environment;
        environment.bundle = BundleInfo(std::move(info));
        environment.network = std::make_unique<OriginRewritingNetworkAccess>(0);
        environment.clock = &clock;
        environment.defaults = &defaults;
        environment.downloadFolder = dir.filePath(QStringLiteral("cache/updates"));
        environment.programFolder = dir.filePath(QStringLiteral("lib/kestro-vettora"));
        service = std::make_unique<UpdaterService>(std::move(environment));
    }

    SoftwareUpdater &updater() const { return *service->updater(); }

    QTemporaryDir dir;
    ManualUpdateClock clock;
    UserDefaults defaults;
    std::unique_ptr<UpdaterService> service;
};

AppcastItem item(const QString &display, const QString &notes)
{
    AppcastItem found;
    found.version = QStringLiteral("1.3.0");
    found.displayVersionString = display;
    found.notes = notes;
    found.url = QUrl(QStringLiteral("https://downloads.kestro.example/kv.tar.gz"));
    found.length = 10;
    return found;
}

} // namespace

// The update service: the updater's reports become its one published state,
// each in a later turn, in order; the feed address and the start.
class TestUpdaterService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reports_data();
    void reports();
    void abortCodes_data();
    void abortCodes();
    void reportsApplyLaterInOrder();
    void startFailsLater_data();
    void startFailsLater();
    void startsTheUpdater();
    void feedAddress_data();
    void feedAddress();
    void nothingBeforeStart();
    void theWallClock();
};

void TestUpdaterService::reports_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<UpdateState>("state");
    QTest::newRow("a check begins") << "willCheck" << UpdateState::checking();
    QTest::newRow("nothing found") << "didNotFind" << UpdateState::upToDate();
    QTest::newRow("found, with notes") << "didFind notes" << UpdateState::available("1.3", "Faster.");
    QTest::newRow("found, without notes") << "didFind" << UpdateState::available("1.3", "");
    QTest::newRow("a download begins") << "willDownload" << UpdateState::downloading(0);
    QTest::newRow("downloaded") << "didDownload" << UpdateState::readyToInstall();
    QTest::newRow("ended with an error")
        << "abort" << UpdateState::error("The update server answered 500 for the feed");
}

void TestUpdaterService::reports()
{
    QFETCH(QString, report);
    QFETCH(UpdateState, state);
    Service s;
    s.service->startUpdater();
    QSignalSpy changed(s.service.get(), &UpdaterService::stateChanged);
    QNetworkRequest request(QUrl(QStringLiteral("https://downloads.kestro.example/kv.tar.gz")));
    const QNetworkRequest original = request;
    UpdaterService &service = *s.service;
    if (report == QLatin1String("willCheck")) {
        service.updaterWillCheckForUpdates(s.updater());
    } else if (report == QLatin1String("didNotFind")) {
        service.updaterDidNotFindUpdate(s.updater());
    } else if (report == QLatin1String("didFind notes")) {
        service.updaterDidFindValidUpdate(s.updater(),
                                          item(QStringLiteral("1.3"), QStringLiteral("Faster.")));
    } else if (report == QLatin1String("didFind")) {
        service.updaterDidFindValidUpdate(s.updater(), item(QStringLiteral("1.3"), QString()));
    } else if (report == QLatin1String("willDownload")) {
        service.updaterWillDownloadUpdate(s.updater(), item(QStringLiteral("1.3"), QString()), request);
    } else if (report == QLatin1String("didDownload")) {
        service.updaterDidDownloadUpdate(s.updater(), item(QStringLiteral("1.3"), QString()));
    } else {
        service.updaterDidAbortWithError(
            s.updater(), UpdaterError{UpdaterError::updaterDomain, UpdaterError::feedUnavailable,
                                      QStringLiteral("The update server answered 500 for the feed")});
    }
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(service.state(), state);
    // The download request is left as it was.
    QCOMPARE(request, original);
}

void TestUpdaterService::abortCodes_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<UpdateState>("state");
    QTest::newRow("the updater's no-update error")
        << UpdaterError::updaterDomain << 1001 << UpdateState::upToDate();
    QTest::newRow("1001 of another domain")
        << QStringLiteral("org.example.network") << 1001 << UpdateState::error("Lost");
    QTest::newRow("another code of the updater")
        << UpdaterError::updaterDomain << 1000 << UpdateState::error("Lost");
    // The card tells the step that failed.
    QTest::newRow("a signature refused")
        << UpdaterError::updaterDomain << 3001 << UpdateState::error("Lost", UpdateState::Step::verification);
    QTest::newRow("a download failed")
        << UpdaterError::updaterDomain << 2001 << UpdateState::error("Lost", UpdateState::Step::download);
    QTest::newRow("an installation failed")
        << UpdaterError::updaterDomain << 4001 << UpdateState::error("Lost", UpdateState::Step::install);
}

void TestUpdaterService::abortCodes()
{
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(UpdateState, state);
    Service s;
    s.service->startUpdater();
    QSignalSpy changed(s.service.get(), &UpdaterService::stateChanged);
    s.service->updaterDidAbortWithError(s.updater(), UpdaterError{domain, code, QStringLiteral("Lost")});
    QVERIFY(changed.wait(1000));
    QCOMPARE(s.service->state(), state);
}

void TestUpdaterService::reportsApplyLaterInOrder()
{
    Service s;
    s.service->startUpdater();
    QList<UpdateState> seen;
    connect(s.service.get(), &UpdaterService::stateChanged, this, [&] { seen << s.service->state(); });
    // Never inside the report itself.
    s.service->updaterDidFindValidUpdate(s.updater(), item(QStringLiteral("1.3"), QString()));
    s.service->updaterDidNotFindUpdate(s.updater());
    s.service->updaterDidNotFindUpdate(s.updater());
    QCOMPARE(s.service->state(), UpdateState::idle());
    QTRY_COMPARE(seen.size(), 3);
    // The later report wins, and a repeated one is published again.
    QCOMPARE(seen, (QList<UpdateState>{UpdateState::available("1.3", ""), UpdateState::upToDate(),
                                       UpdateState::upToDate()}));
    QCOMPARE(s.service->state(), UpdateState::upToDate());
}

void TestUpdaterService::startFailsLater_data()
{
    QTest::addColumn<QJsonObject>("info");
    QTest::addColumn<QString>("message");
    QTest::newRow("feed over http") << bundleOf("1.0.0", {}, "http://updates.kestro.example")
                                    << "The update feed address is not an https address: "
                                       "http://updates.kestro.example/update/appcast.xml";
    QTest::newRow("no update server")
        << bundleOf("1.0.0", {}, {}) << "The update feed address is not an https address: none";
    QTest::newRow("no version") << bundleOf("", {})
                                << "The program's version (none) cannot be compared with updates";
    QTest::newRow("a version of no known form")
        << bundleOf("one", {}) << "The program's version (one) cannot be compared with updates";
}

void TestUpdaterService::startFailsLater()
{
    QFETCH(QJsonObject, info);
    QFETCH(QString, message);
    Service s(info);
    QSignalSpy changed(s.service.get(), &UpdaterService::stateChanged);
    s.service->startUpdater();
    QCOMPARE(s.service->state(), UpdateState::idle());
    QVERIFY(changed.wait(1000));
    QCOMPARE(s.service->state(), UpdateState::error(message));
    // The updater and its dialog stay; nothing is tried again by itself.
    QVERIFY(s.service->updater() && s.service->userDriver());
    QCOMPARE(s.clock.waiting(), 0);
}

void TestUpdaterService::startsTheUpdater()
{
    Service s;
    QVERIFY(!s.service->updater());
    QVERIFY(!s.service->userDriver());
    s.service->startUpdater();
    QVERIFY(s.service->updater());
    QVERIFY(s.service->userDriver());
    QCOMPARE(s.updater().automaticCheckInterval(), std::chrono::seconds(43200));
    QCOMPARE(UpdaterService::automaticCheckInterval, std::chrono::seconds(43200));
    // The first automatic check is planned; a second start changes nothing.
    QCOMPARE(s.clock.waiting(), 1);
    SoftwareUpdater *first = s.service->updater();
    s.service->startUpdater();
    QCOMPARE(s.service->updater(), first);
    QCOMPARE(s.clock.waiting(), 1);
    // A time for a check that must not start.
    QTest::qWait(20);
    QCOMPARE(s.service->state(), UpdateState::idle());
}

void TestUpdaterService::feedAddress_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("feed");
    QTest::newRow("a host") << "https://updates.kestro.example"
                            << "https://updates.kestro.example/update/appcast.xml";
    QTest::newRow("a path of its own") << "https://updates.kestro.example/some/where/"
                                       << "https://updates.kestro.example/update/appcast.xml";
    QTest::newRow("a port") << "https://updates.kestro.example:8443"
                            << "https://updates.kestro.example:8443/update/appcast.xml";
    QTest::newRow("a query") << "https://updates.kestro.example/?channel=beta"
                             << "https://updates.kestro.example/update/appcast.xml";
    QTest::newRow("http stays http, to be refused") << "http://updates.kestro.example"
                                                    << "http://updates.kestro.example/update/appcast.xml";
    QTest::newRow("none") << ""
                          << "";
    QTest::newRow("not an address") << "updates"
                                    << "";
}

void TestUpdaterService::feedAddress()
{
    QFETCH(QString, server);
    QFETCH(QString, feed);
    Service s(bundleOf(QStringLiteral("1.0.0"), {}, server));
    QCOMPARE(s.service->feedURL(), feed);
    s.service->startUpdater();
    QCOMPARE(s.service->feedURLString(s.updater()), feed);
}

void TestUpdaterService::nothingBeforeStart()
{
    Service s;
    QSignalSpy changed(s.service.get(), &UpdaterService::stateChanged);
    s.service->downloadAndInstall();
    // A time for a change that must not come.
    QTest::qWait(20);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(s.service->state(), UpdateState::idle());
}

void TestUpdaterService::theWallClock()
{
    SystemUpdateClock clock;
    QObject context;
    const QDateTime when = clock.now().addMSecs(300);
    std::optional<QDateTime> ranAt;
    clock.runAt(when, &context, [&] { ranAt = clock.now(); });
    bool pastRan = false;
    clock.runAt(clock.now().addSecs(-3600), &context, [&] { pastRan = true; });
    bool goneRan = false;
    {
        QObject gone;
        clock.runAt(when, &gone, [&] { goneRan = true; });
    }
    QVERIFY(!ranAt && !pastRan);
    QTRY_VERIFY(pastRan);
    QTRY_VERIFY_WITH_TIMEOUT(ranAt.has_value(), 5000);
    // Never before its time, and never for a context that is gone.
    QVERIFY(*ranAt >= when);
    QVERIFY(!goneRan);
}

QTEST_GUILESS_MAIN(TestUpdaterService)
#include "tst_updaterservice.moc"
