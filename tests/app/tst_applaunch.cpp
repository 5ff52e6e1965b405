#include "App/AppDelegate.h"
#include "Services/KestroAPIService.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/DashboardViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Windows/DashboardWindowController.h"
#include "Windows/FloatingPanel.h"
#include "apptestsupport.h"
#include "backend/backendtestsupport.h"
#include "ui/viewtestsupport.h"

#include <QQuickItem>
#include <QTest>

using AppTest::Rig;

// The launch of the composed program: what it creates and in which order,
// the windows, and how the sign-in state drives the panel and the
// connection.
class TestAppLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void launchSignedOut();
    void banner_data();
    void banner();
    void missingOrInvalidKeyStops_data();
    void missingOrInvalidKeyStops();
    void signedInLaunchConnectsOnce();
    void signInAndOutDriveThePanel();
    void backendAddress_data();
    void backendAddress();
    void contentProtectionCoversBothWindows();
    void standInsStayOnThisMachine();
    void dashboardKeepsItsFrame();
};

void TestAppLaunch::init()
{
    // A view that warns while it is built or shown is broken.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Kestro/")));
}

void TestAppLaunch::launchSignedOut()
{
    Rig rig;
    AppDelegate &app = rig.make();
    QVERIFY(!app.isLaunched());
    QVERIFY(!app.databaseService());

    rig.launch();
    QVERIFY(app.isLaunched());
    // The services in their order, each of its platform parts made once.
    QCOMPARE(rig.platform->calls, (QStringList{"database", "keychain", "identity", "machine", "system audio",
                                               "microphone", "devices", "screen", "keys", "updates"}));
    QVERIFY(app.settingsViewModel() && app.completionViewModel() && app.chatsViewModel() &&
            app.overlayViewModel() && app.interviewViewModel() && app.systemAudioViewModel() &&
            app.dashboardViewModel() && app.updaterService());
    QCOMPARE(app.dashboardViewModel()->selectedPage(), DashboardPage::dashboard);
    // The shortcuts are installed: key-down and key-up, system-wide.
    QCOMPARE(rig.platform->globalKeys.installed(), 2);
    QCOMPARE(rig.platform->localKeys.installed(), 2);

    // The dashboard opens at every launch; the panel stays off the screen
    // while nobody is signed in.
    QVERIFY(app.dashboardController());
    DashboardWindow *window = app.dashboardController()->window();
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(900, 620));
    QCOMPARE(window->minimumSize(), QSize(700, 500));
    QCOMPARE(window->title(), QStringLiteral("Kestro Vettora"));
    QVERIFY(app.floatingPanel());
    QVERIFY(!app.floatingPanel()->isVisible());
    // Collapsed to the bar; the window is taller while the onboarding offer
    // shows below it.
    QCOMPARE(app.floatingPanel()->frame().size(), QSize(620, 48));
    QCOMPARE(app.floatingPanel()->size(), QSize(620, 48 + 72));
    QVERIFY(app.overlayViewModel()->isHidden());
    QVERIFY(!app.webSocketService()->isConnected());
    QCOMPARE(rig.backend.connectionCount(), 0);
    // The sign-in screen shows, not the dashboard.
    QVERIFY(ViewTest::shown(window, QStringLiteral("signInView")));

    // A screen-recording permission already there is not asked for again.
    QCOMPARE(rig.platform->fakePermissions.screenRecordingRequestCount, 0);
}

void TestAppLaunch::banner_data()
{
    QTest::addColumn<QJsonValue>("version");
    QTest::addColumn<QJsonValue>("build");
    QTest::addColumn<QString>("line");
    QTest::newRow("both") << QJsonValue(QStringLiteral("1.2")) << QJsonValue(QStringLiteral("7"))
                          << "==== Kestro Vettora launched: v1.2 (build 7) ====";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined)
                             << "==== Kestro Vettora launched: v? (build ?) ====";
    QTest::newRow("not text") << QJsonValue(3) << QJsonValue(true)
                              << "==== Kestro Vettora launched: v? (build ?) ====";
}

void TestAppLaunch::banner()
{
    QFETCH(QJsonValue, version);
    QFETCH(QJsonValue, build);
    QFETCH(QString, line);
    Rig rig;
    for (const auto &[key, value] : {std::pair{QStringLiteral("CFBundleShortVersionString"), version},
                                     std::pair{QStringLiteral("CFBundleVersion"), build}}) {
        if (value.isUndefined()) {
            rig.platform->info.remove(key);
        } else {
            rig.platform->info.insert(key, value);
        }
    }
    rig.platform->fakePermissions.screenRecording = false;
    QTest::ignoreMessage(QtInfoMsg, qPrintable(line));
    rig.launch();
    // Asked for, without waiting for the answer.
    QCOMPARE(rig.platform->fakePermissions.screenRecordingRequestCount, 1);
}

void TestAppLaunch::missingOrInvalidKeyStops_data()
{
    QTest::addColumn<QJsonValue>("key");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined)
                             << "CLERK_PUBLISHABLE_KEY missing/invalid in Info.plist: missingBundleKey";
    QTest::newRow("no prefix") << QJsonValue(QStringLiteral("sk_test_Y2xlcmsuZXhhbXBsZSQ"))
                               << "CLERK_PUBLISHABLE_KEY missing/invalid in Info.plist: missingPrefix";
    QTest::newRow("no dollar")
        << QJsonValue(QString::fromLatin1("pk_live_" + QByteArray("clerk.kestro.example").toBase64()))
        << "CLERK_PUBLISHABLE_KEY missing/invalid in Info.plist: missingTrailingDollar";
}

void TestAppLaunch::missingOrInvalidKeyStops()
{
    QFETCH(QJsonValue, key);
    QFETCH(QString, message);
    Rig rig;
    if (key.isUndefined()) {
        rig.platform->info.remove(QStringLiteral("CLERK_PUBLISHABLE_KEY"));
    } else {
        rig.platform->info.insert(QStringLiteral("CLERK_PUBLISHABLE_KEY"), key);
    }
    AppDelegate &app = rig.make();
    try {
        app.applicationDidFinishLaunching();
        QFAIL("the launch went on");
    } catch (const TestAppPlatform::FatalStop &stop) {
        QCOMPARE(QString::fromStdString(stop.what()), message);
    }
    // Nothing after the configuration was made.
    QCOMPARE(rig.platform->calls, (QStringList{"database", "keychain"}));
    QVERIFY(!app.clerkAuthService());
}

void TestAppLaunch::signedInLaunchConnectsOnce()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.signIn());
    QVERIFY(rig.waitConnected());

    // Restarts: the sign-in comes back from the keychain each time.
    const auto announcements = [&rig] {
        return rig.backend.textTypes().count(QStringLiteral("set_session"));
    };
    for (int start = 1; start <= 4; ++start) {
        rig.platform->keychainItems = rig.platform->keychain->items();
        rig.delegate.reset();
        QTRY_COMPARE(rig.backend.openConnectionCount(), 0);
        const int connections = rig.backend.connectionCount();
        const qsizetype announced = announcements();
        BackendTest::LogCapture log;
        AppDelegate &app = rig.make();
        app.applicationDidFinishLaunching();
        QVERIFY(app.clerkAuthService()->isSignedIn());
        // Shown by the panel set-up already, before the observer's first delivery.
        QVERIFY(app.floatingPanel()->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!app.overlayViewModel()->isHidden());
        QCOMPARE(app.apiService()->baseURL(), rig.backend.baseURL());
        // Asked to connect by the launch and again by the observer while the
        // first still waits for its token: one connection, one handshake.
        QVERIFY(rig.waitConnected());
        // A time for a second connection, which must not open.
        QTest::qWait(200);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[WS] Opening connection")).size(), 1);
        QCOMPARE(rig.backend.connectionCount(), connections + 1);
        QCOMPARE(rig.backend.openConnectionCount(), 1);
        QCOMPARE(announcements(), announced + 1);
        // The sign-in screen gave way to the dashboard.
        QVERIFY(!ViewTest::shown(app.dashboardController()->window(), QStringLiteral("signInView")));
        QVERIFY(ViewTest::shown(app.dashboardController()->window(), QStringLiteral("dashboardView")));
    }
}

void TestAppLaunch::signInAndOutDriveThePanel()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(!app.floatingPanel()->isVisible());

    QVERIFY(rig.signIn());
    QTRY_VERIFY(app.floatingPanel()->isVisible());
    QVERIFY(!app.overlayViewModel()->isHidden());
    QVERIFY(rig.waitConnected());
    QCOMPARE(rig.backend.connectionCount(), 1);

    QVERIFY(rig.signOut());
    QTRY_VERIFY(!app.floatingPanel()->isVisible());
    QVERIFY(app.overlayViewModel()->isHidden());
    QTRY_COMPARE(rig.backend.openConnectionCount(), 0);
    QVERIFY(!app.webSocketService()->isReconnecting());

    // Signing in again connects again.
    QVERIFY(rig.signIn());
    QTRY_VERIFY(app.floatingPanel()->isVisible());
    QTRY_COMPARE(rig.backend.connectionCount(), 2);
    QVERIFY(rig.waitConnected());

    // Reopening the program brings the panel back whatever the state.
    QVERIFY(rig.signOut());
    QTRY_VERIFY(!app.floatingPanel()->isVisible());
    QVERIFY(app.applicationShouldHandleReopen());
    QVERIFY(app.floatingPanel()->isVisible());
    QVERIFY(!app.overlayViewModel()->isHidden());
}

void TestAppLaunch::backendAddress_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("hasStored");
    QTest::addColumn<QString>("baseURL");
    QTest::newRow("nothing stored") << QString() << false << "https://api.kestro.example";
    QTest::newRow("stored") << "https://backend.example.org" << true << "https://backend.example.org";
    // No attempt, and the client keeps the address it started with.
    QTest::newRow("stored empty") << QString() << true << QString();
}

void TestAppLaunch::backendAddress()
{
    QFETCH(QString, stored);
    QFETCH(bool, hasStored);
    QFETCH(QString, baseURL);
    Rig rig;
    if (hasStored) {
        rig.storeBackendAddress(stored);
    }
    AppDelegate &app = rig.launch();
    QCOMPARE(app.apiService()->baseURL(), baseURL);
}

void TestAppLaunch::contentProtectionCoversBothWindows()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    // On by default, from the creation of each window.
    QCOMPARE(app.floatingPanel()->sharingType(), SharingType::none);
    QCOMPARE(app.dashboardController()->window()->sharingType(), SharingType::none);

    app.settingsViewModel()->toggleContentProtected();
    QCOMPARE(app.floatingPanel()->sharingType(), SharingType::readOnly);
    QCOMPARE(app.dashboardController()->window()->sharingType(), SharingType::readOnly);

    // Always on top follows its setting, off by default.
    QCOMPARE(app.floatingPanel()->level(), FloatingPanel::normalLevel);
    QVERIFY(!(app.floatingPanel()->flags() & Qt::WindowStaysOnTopHint));
    app.settingsViewModel()->toggleAlwaysOnTop();
    QCOMPARE(app.floatingPanel()->level(), FloatingPanel::floatingLevel);
    QVERIFY(app.floatingPanel()->flags() & Qt::WindowStaysOnTopHint);
}

void TestAppLaunch::standInsStayOnThisMachine()
{
    const auto problem = [](std::optional<QUrl> backend, std::optional<QUrl> identity) {
        return StandInAddresses{std::move(backend), std::move(identity)}.problem();
    };
    QCOMPARE(problem(QUrl("http://127.0.0.1:4000"), QUrl("http://[::1]:5000")), QString());
    QCOMPARE(problem(QUrl("http://localhost:4000"), std::nullopt), QString());
    QVERIFY(!problem(QUrl("https://backend.example.org"), std::nullopt).isEmpty());
    QVERIFY(!problem(std::nullopt, QUrl("http://10.0.0.1:5000")).isEmpty());
    QVERIFY(!problem(QUrl("ftp://127.0.0.1/"), std::nullopt).isEmpty());
    QVERIFY(!problem(QUrl("http://user@127.0.0.1/"), std::nullopt).isEmpty());

    // Composed against stand-ins: their addresses are used and nothing is
    // stored; credentials go to a keychain of their own.
    Rig rig;
    rig.storeBackendAddress(QStringLiteral("https://backend.example.org"));
    AppDelegate &app = rig.make(
        {QUrl(rig.backend.baseURL()), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(rig.clerk.port()))});
    rig.launch();
    QCOMPARE(app.apiService()->baseURL(), rig.backend.baseURL());
    QCOMPARE(rig.platform->keychain->serviceName(), QStringLiteral("com.kestro.vettora.stand-in"));
    QVERIFY(rig.signIn());
    QVERIFY(rig.waitConnected());
    QCOMPARE(DatabaseService(rig.platform->databaseFolder())
                 .getSetting(BackendAddress::apiURLKey)
                 .value_or(QString()),
             QStringLiteral("https://backend.example.org"));
}

void TestAppLaunch::dashboardKeepsItsFrame()
{
    QCOMPARE(DashboardWindowController::parseFrame(QStringLiteral("10 20 800 600")), QRect(10, 20, 800, 600));
    for (const char *bad : {"", "10 20 800", "10 20 600 400", "a b c d", "10 20 800 600 1"}) {
        QVERIFY2(!DashboardWindowController::parseFrame(QString::fromLatin1(bad)), bad);
    }

    Rig rig;
    AppDelegate &app = rig.launch();
    DashboardWindow *window = app.dashboardController()->window();
    window->setGeometry(QRect(40, 50, 800, 560));
    window->close();
    QVERIFY(!window->isVisible());
    QCOMPARE(rig.platform->userDefaults().string(QStringLiteral("DashboardWindow")).value_or(QString()),
             QStringLiteral("40 50 800 560"));

    // The next run opens where the last one left it.
    Rig next;
    QVERIFY(next.platform->userDefaults().filePath() != rig.platform->userDefaults().filePath());
    next.platform->userDefaults().set(QStringLiteral("DashboardWindow"), QStringLiteral("40 50 800 560"));
    AppDelegate &nextApp = next.launch();
    QCOMPARE(nextApp.dashboardController()->window()->geometry(), QRect(40, 50, 800, 560));
}

QTEST_MAIN(TestAppLaunch)
#include "tst_applaunch.moc"
