// The dashboard window's sign-in screen and the signed-in dashboard around
// it, driven as a user would: typing, pasting, Return and clicks, against
// the stand-in identity service on 127.0.0.1.
#include "App/AppDelegate.h"
#include "ViewModels/DashboardViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Auth/SignInPresenter.h"
#include "Windows/DashboardWindowController.h"
#include "app/apptestsupport.h"
#include "ui/dashboardtestsupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

Q_DECLARE_METATYPE(FakeHttpResponse)

using namespace AppTest;
using namespace DashboardTest;

class TestSignInViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codeFilter_data();
    void codeFilter();
    void emailThenCodeOpensTheDashboard();
    void wrongCodeKeepsTheAddress();
    void noAccountOffersTheSignUpPage();
    void failuresSayWhatHappened_data();
    void failuresSayWhatHappened();
    void accountPageSignsOut();
    void signedInStartSkipsTheScreen();
    void pageChoiceOutlastsWindowAndSignIn();
    void pictures();
};

namespace {

// Up to the code step for the address the rig's identity service knows.
bool reachCode(AppDelegate &app)
{
    return typeInto(app, QStringLiteral("emailField"), email) &&
           QTest::qWaitFor([&] { return shown(app, QStringLiteral("codeField")); }, 10000);
}

} // namespace

void TestSignInViews::codeFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("digits") << "424242"
                            << "424242" << true;
    QTest::newRow("letters and dashes") << "4a2-4b2-42"
                                        << "424242" << true;
    QTest::newRow("spaced as the mail shows it") << "123 456"
                                                 << "123456" << true;
    QTest::newRow("a long paste keeps six") << "123456789012"
                                            << "123456" << true;
    QTest::newRow("too short") << "42"
                               << "42" << false;
    // Digits of other scripts get into the field but are no code.
    QTest::newRow("arabic-indic") << QString::fromUtf8("٤٢٤٢٤٢") << QString::fromUtf8("٤٢٤٢٤٢") << false;
    QTest::newRow("fullwidth") << QString::fromUtf8("４２４２４２") << QString::fromUtf8("４２４２４２")
                               << false;
    QTest::newRow("fractions are numeric")
        << QString::fromUtf8("½12345x") << QString::fromUtf8("½12345") << false;
    // A digit with a combining mark is one character.
    QTest::newRow("combining mark") << QString::fromUtf8("1\u20e323456") << QString::fromUtf8("1\u20e323456")
                                    << false;
    QTest::newRow("emoji") << QString::fromUtf8("😀424242") << "424242" << true;
}

void TestSignInViews::codeFilter()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(bool, accepted);
    QCOMPARE(SignInPresenter::filterCode(typed), kept);
    QVERIFY(SignInPresenter::characterCount(kept) <= SignInPresenter::codeLength);
    QCOMPARE(SignInViewModel::isValidCode(kept), accepted);
}

void TestSignInViews::emailThenCodeOpensTheDashboard()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(shown(app, QStringLiteral("signInView")));
    QCOMPARE(textOf(app, QStringLiteral("signInTitle")), QStringLiteral("Continue to Kestro Platform"));
    // Nothing to send yet.
    QVERIFY(!find(app, QStringLiteral("emailContinueButton"))->isEnabled());

    QVERIFY(reachCode(app));
    QCOMPARE(textOf(app, QStringLiteral("signInTitle")), QStringLiteral("Enter verification code"));
    QCOMPARE(textOf(app, QStringLiteral("sentTo")), QStringLiteral("Sent to ") + email);
    QVERIFY(!find(app, QStringLiteral("codeContinueButton"))->isEnabled());

    // The code pasted as the mail shows it, with what comes around it.
    QGuiApplication::clipboard()->setText(QStringLiteral("Code: ") + rig.clerk.codeFor(email).insert(3, ' ') +
                                          QStringLiteral(" (expires soon)"));
    QVERIFY(click(app, QStringLiteral("codeField")));
    QTest::keyClick(app.dashboardController()->window(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(textOf(app, QStringLiteral("codeField")), rig.clerk.codeFor(email));
    QVERIFY(find(app, QStringLiteral("codeContinueButton"))->isEnabled());
    // A letter typed on top leaves the field as it was.
    QTest::keyClick(app.dashboardController()->window(), Qt::Key_X);
    QCOMPARE(textOf(app, QStringLiteral("codeField")), rig.clerk.codeFor(email));

    QSignalSpy signedIn(&rig.clerk, &FakeClerkServer::signedIn);
    QVERIFY(click(app, QStringLiteral("codeContinueButton")));
    // A second click while the first is under way sends nothing more.
    (void)click(app, QStringLiteral("codeContinueButton"));
    QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("dashboardView")), 10000);
    QCOMPARE(signedIn.count(), 1);
    QVERIFY(app.clerkAuthService()->isSignedIn());
    QVERIFY(!find(app, QStringLiteral("signInView")));
    // The first page is the connection's.
    QCOMPARE(textOf(app, QStringLiteral("pageTitle")), QStringLiteral("Connection"));
}

void TestSignInViews::wrongCodeKeepsTheAddress()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(reachCode(app));
    const QString right = rig.clerk.codeFor(email);
    const QString wrong =
        right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    QSignalSpy wrongCode(&rig.clerk, &FakeClerkServer::wrongCode);
    QVERIFY(typeInto(app, QStringLiteral("codeField"), wrong));
    QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("signInError")), 10000);
    QCOMPARE(wrongCode.count(), 1);
    QVERIFY(!app.clerkAuthService()->isSignedIn());
    // Still on the code step for the same address, the code there to mend.
    QVERIFY(shown(app, QStringLiteral("codeField")));
    QCOMPARE(textOf(app, QStringLiteral("sentTo")), QStringLiteral("Sent to ") + email);
    QVERIFY(!textOf(app, QStringLiteral("signInError")).isEmpty());

    // Another address: the e-mail step again, with the address to edit.
    QVERIFY(click(app, QStringLiteral("differentEmailButton")));
    QTRY_VERIFY(shown(app, QStringLiteral("emailField")));
    QCOMPARE(textOf(app, QStringLiteral("emailField")), email);
    QVERIFY(!shown(app, QStringLiteral("signInError")));
}

void TestSignInViews::noAccountOffersTheSignUpPage()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    const QString stranger = QStringLiteral("new<b>@kestro.example");
    QVERIFY(typeInto(app, QStringLiteral("emailField"), stranger));
    QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("noAccountMessage")), 10000);
    QCOMPARE(textOf(app, QStringLiteral("signInTitle")), QStringLiteral("No account found"));
    // The address shows as typed, not as markup.
    QVERIFY(textOf(app, QStringLiteral("noAccountMessage"))
                .contains(QStringLiteral("new&lt;b&gt;@kestro.example")));

    rig.platform->pages.opened.clear();
    QVERIFY(click(app, QStringLiteral("openPlatformButton")));
    QCOMPARE(rig.platform->pages.opened, QList<QUrl>{SignInViewModel::platformSignUpURL()});

    QVERIFY(click(app, QStringLiteral("tryDifferentEmailButton")));
    QTRY_VERIFY(shown(app, QStringLiteral("emailField")));
    QCOMPARE(textOf(app, QStringLiteral("emailField")), stranger);
}

void TestSignInViews::failuresSayWhatHappened_data()
{
    QTest::addColumn<bool>("atCode");
    QTest::addColumn<FakeHttpResponse>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("error page") << false
                                << FakeHttpResponse::raw(503, "text/html", "<h1>Service Unavailable</h1>")
                                << "The identity service answered with an error (HTTP 503).";
    QTest::newRow("connection dropped")
        << false << FakeHttpResponse::dropped(FakeHttpResponse::Drop::close) << "Connection closed";
    QTest::newRow("no e-mail code") << false
                                    << FakeHttpResponse::json(
                                           200, {{"response", QJsonObject{{"id", "sia_1"},
                                                                          {"status", "needs_identifier"}}}})
                                    << "This account cannot sign in with a code sent by email.";
    QTest::newRow("second factor needed")
        << true
        << FakeHttpResponse::json(
               200, {{"response", QJsonObject{{"id", "sia_1"}, {"status", "needs_second_factor"}}}})
        << "Sign-in did not complete.";
}

void TestSignInViews::failuresSayWhatHappened()
{
    QFETCH(bool, atCode);
    QFETCH(FakeHttpResponse, answer);
    QFETCH(QString, message);
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    if (atCode) {
        QVERIFY(reachCode(app));
        rig.clerk.scriptNext(QByteArrayLiteral("/v1/client/sign_ins/sia_1/attempt_first_factor"), answer);
        QVERIFY(typeInto(app, QStringLiteral("codeField"), rig.clerk.codeFor(email)));
    } else {
        rig.clerk.scriptNext(QByteArrayLiteral("/v1/client/sign_ins"), answer);
        QVERIFY(typeInto(app, QStringLiteral("emailField"), email));
    }
    QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("signInError")), 10000);
    QCOMPARE(textOf(app, QStringLiteral("signInError")), message);
    QVERIFY(!app.clerkAuthService()->isSignedIn());
    QVERIFY(shown(app, atCode ? QStringLiteral("codeField") : QStringLiteral("emailField")));
    ViewTest::screenshot(window(app),
                         QStringLiteral("signin-failure-") +
                             QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                         false);
}

void TestSignInViews::accountPageSignsOut()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(reachCode(app));
    QVERIFY(typeInto(app, QStringLiteral("codeField"), rig.clerk.codeFor(email)));
    QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("dashboardView")), 10000);

    QVERIFY(click(app, QStringLiteral("sidebarRowAccount")));
    QTRY_VERIFY(shown(app, QStringLiteral("accountPage")));
    QCOMPARE(textOf(app, QStringLiteral("accountEmail")), email);

    QSignalSpy signedOut(&rig.clerk, &FakeClerkServer::signedOut);
    QVERIFY(click(app, QStringLiteral("signOutButton")));
    QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("signInView")), 10000);
    QCOMPARE(signedOut.count(), 1);
    // A fresh screen: nothing of the last sign-in is left in it.
    QCOMPARE(textOf(app, QStringLiteral("emailField")), QString());
    QCOMPARE(textOf(app, QStringLiteral("signInTitle")), QStringLiteral("Continue to Kestro Platform"));
    QVERIFY(!shown(app, QStringLiteral("signInError")));
}

void TestSignInViews::signedInStartSkipsTheScreen()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    {
        AppDelegate &first = rig.launch();
        QVERIFY(rig.signIn());
        QTRY_VERIFY(shown(first, QStringLiteral("dashboardView")));
    }
    // A restart: the sign-in comes back from the keychain.
    rig.platform->keychainItems = rig.platform->keychain->items();
    rig.delegate.reset();
    AppDelegate &second = rig.launch();
    QVERIFY(second.clerkAuthService()->isSignedIn());
    QVERIFY(shown(second, QStringLiteral("dashboardView")));
    QVERIFY(!find(second, QStringLiteral("signInView")));
}

void TestSignInViews::pageChoiceOutlastsWindowAndSignIn()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(rig.signIn());
    QTRY_VERIFY(shown(app, QStringLiteral("dashboardView")));

    QVERIFY(click(app, QStringLiteral("sidebarRowAccount")));
    QTRY_VERIFY(shown(app, QStringLiteral("accountPage")));
    // Closing the window hides it; showing it again keeps the page.
    DashboardWindow *window = app.dashboardController()->window();
    window->close();
    QTRY_VERIFY(!window->isVisible());
    app.dashboardController()->showWindow();
    QTRY_VERIFY(window->isVisible());
    QVERIFY(shown(app, QStringLiteral("accountPage")));

    // Through a sign-out and a sign-in the choice stays too.
    QVERIFY(rig.signOut());
    QTRY_VERIFY(shown(app, QStringLiteral("signInView")));
    QVERIFY(rig.signIn());
    QTRY_VERIFY(shown(app, QStringLiteral("accountPage")));
    QCOMPARE(app.dashboardViewModel()->selectedPageTitle(), QStringLiteral("Account"));

    // Another page is built afresh: the account page's error of a failed
    // sign-out is gone after a visit elsewhere.
    QQuickItem *before = find(app, QStringLiteral("accountPage"));
    QVERIFY(click(app, QStringLiteral("sidebarRowSettings")));
    QTRY_COMPARE(textOf(app, QStringLiteral("pageTitle")), QStringLiteral("Settings"));
    QVERIFY(click(app, QStringLiteral("sidebarRowAccount")));
    QTRY_VERIFY(shown(app, QStringLiteral("accountPage")));
    QVERIFY(find(app, QStringLiteral("accountPage")) != before);
}

void TestSignInViews::pictures()
{
    if (qEnvironmentVariableIsEmpty("KESTRO_SCREENSHOT_DIR")) {
        QSKIP("Pictures are taken when KESTRO_SCREENSHOT_DIR names a folder.");
    }
    for (const bool dark : {false, true}) {
        Rig rig;
        rig.storeBackendAddress(rig.backend.baseURL());
        AppDelegate &app = rig.launch();
        app.settingsViewModel()->setTheme(dark ? AppTheme::dark : AppTheme::light);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        DashboardWindow *window = app.dashboardController()->window();
        // The keys go to the window with the desktop's focus.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        ViewTest::screenshot(window, "signin-email-" + scheme, dark);
        QVERIFY(typeInto(app, QStringLiteral("emailField"), email, false));
        ViewTest::screenshot(window, "signin-email-typed-" + scheme, dark);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("codeField")), 10000);
        QVERIFY(typeInto(app, QStringLiteral("codeField"), QStringLiteral("000000")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("signInError")), 10000);
        ViewTest::screenshot(window, "signin-code-error-" + scheme, dark);
        QVERIFY(click(app, QStringLiteral("differentEmailButton")));
        QTRY_VERIFY(shown(app, QStringLiteral("emailField")));
        QVERIFY(click(app, QStringLiteral("emailField")));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        keyClicks(window, QStringLiteral("someone.with.a.rather.long.address@unknown-company.example"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("noAccountMessage")), 10000);
        ViewTest::screenshot(window, "signin-noaccount-" + scheme, dark);

        QVERIFY(rig.signIn());
        QTRY_VERIFY(shown(app, QStringLiteral("dashboardView")));
        ViewTest::screenshot(window, "dashboard-connection-" + scheme, dark);
        QVERIFY(click(app, QStringLiteral("sidebarRowAccount")));
        QTRY_VERIFY(shown(app, QStringLiteral("accountPage")));
        ViewTest::screenshot(window, "dashboard-account-" + scheme, dark);
        window->resize(700, 500);
        ViewTest::screenshot(window, "dashboard-account-small-" + scheme, dark);
    }
}

QTEST_MAIN(TestSignInViews)
#include "tst_signinviews.moc"
