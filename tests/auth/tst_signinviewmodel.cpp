// The sign-in view model on the real account service and client, against the
// stand-in server over real HTTP.
#include "ViewModels/SignInViewModel.h"
#include "fakes/ClerkTestStack.h"
#include "fakes/TaskRunner.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(FakeHttpResponse)
Q_DECLARE_METATYPE(FakeHttpResponse::Drop)

namespace {
const QString ada = QStringLiteral("ada@kestro.example");
const QString badEmail = QStringLiteral("Enter a valid email address.");
const QString badCode = QStringLiteral("Enter the 6-digit code from your email.");

FakeHttpResponse apiError(int status, const QJsonArray &items)
{
    return FakeHttpResponse::json(status, {{"errors", items}});
}
QJsonObject item(const QString &code, const QString &message)
{
    return {{"code", code}, {"message", message}};
}
} // namespace

class TestSignInViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inputChecks_data();
    void inputChecks();
    void emailErrors_data();
    void emailErrors();
    void codeErrors_data();
    void codeErrors();
    void serverDownShowsTheNetworkText();
    void droppedRequestIsSentOnce_data();
    void droppedRequestIsSentOnce();
    void fullSignIn();
    void resetToEmail();
    void platformSignUpURL();
};

// What the user types, checked before anything is sent; a valid text reaches
// the service trimmed.
void TestSignInViewModel::inputChecks_data()
{
    QTest::addColumn<bool>("isCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("email: plain") << false << ada << true;
    QTest::newRow("email: surrounding blanks") << false << " \t" + ada + "\n " << true;
    QTest::newRow("email: five characters") << false << "a@b.c" << true;
    QTest::newRow("email: four characters") << false << "a@b." << false;
    QTest::newRow("email: five with blanks around") << false << "  a@b.c  " << true;
    QTest::newRow("email: no at sign") << false << "ada.kestro.example" << false;
    QTest::newRow("email: no dot") << false << "ada@kestro" << false;
    QTest::newRow("email: only blanks") << false << "      " << false;
    QTest::newRow("email: empty") << false << "" << false;
    QTest::newRow("code: six digits") << true << "123456" << true;
    QTest::newRow("code: surrounding blanks") << true << "  123456\n" << true;
    QTest::newRow("code: five digits") << true << "12345" << false;
    QTest::newRow("code: seven digits") << true << "1234567" << false;
    QTest::newRow("code: a letter among six") << true << "12a456" << false;
    QTest::newRow("code: sign before five digits") << true << "+12345" << false;
    QTest::newRow("code: minus before five digits") << true << "-12345" << false;
    QTest::newRow("code: blank inside") << true << "123 45" << false;
    QTest::newRow("code: other-script digits") << true << QString::fromUtf8("١٢٣٤٥٦") << false;
    QTest::newRow("code: full-width digits") << true << QString::fromUtf8("１２３４５６") << false;
}

void TestSignInViewModel::inputChecks()
{
    QFETCH(bool, isCode);
    QFETCH(QString, text);
    QFETCH(bool, valid);

    ClerkTestStack stack(false);
    stack.server.addAccount(ada);
    stack.server.addAccount("a@b.c");
    auto auth = stack.makeAuth();
    SignInViewModel vm(auth.get());
    if (isCode) {
        QVERIFY(runTask(auth->startSignIn(ada)).ok());
        stack.server.clearRequests();
    }
    QSignalSpy busy(&vm, &SignInViewModel::isBusyChanged);
    QSignalSpy phase(&vm, &SignInViewModel::phaseChanged);

    if (isCode) {
        vm.setCode(text);
        (void)runTask(vm.submitCode());
    } else {
        vm.setEmail(text);
        (void)runTask(vm.submitEmail());
    }
    QCOMPARE(vm.isBusy(), false);
    if (!valid) {
        QCOMPARE(vm.errorMessage(), std::optional(isCode ? badCode : badEmail));
        QCOMPARE(busy.size(), 0);
        QCOMPARE(phase.size(), 0);
        QVERIFY(stack.server.requests().isEmpty());
        return;
    }
    QCOMPARE(busy.size(), 2);
    QCOMPARE(stack.server.requests().size(), 1);
    const QHash<QString, QString> form = stack.server.requests()[0].formFields();
    QCOMPARE(form.value(isCode ? "code" : "identifier"), text.trimmed());
    // The field keeps what the user typed.
    QCOMPARE(isCode ? vm.code() : vm.email(), text);
}

void TestSignInViewModel::emailErrors_data()
{
    QTest::addColumn<FakeHttpResponse>("answer");
    QTest::addColumn<SignInViewModel::Phase>("phase");
    QTest::addColumn<std::optional<QString>>("message");

    using Phase = SignInViewModel::Phase;
    QTest::newRow("no account") << apiError(422, {item("form_identifier_not_found",
                                                       "Couldn't find your account.")})
                                << Phase::noAccount << std::optional<QString>();
    QTest::newRow("no account, second item")
        << apiError(404, {item("other", "x"), item("identification_not_found", "y")}) << Phase::noAccount
        << std::optional<QString>();
    QTest::newRow("other service error")
        << apiError(429, {item("too_many_requests", "Slow down."), item("b", "c")}) << Phase::email
        << std::optional<QString>("Slow down.");
    QTest::newRow("error list without items")
        << apiError(400, {}) << Phase::email << std::optional<QString>("Sign-in failed.");
    QTest::newRow("HTML error page") << FakeHttpResponse::raw(502, "text/html", "<html>Bad gateway</html>")
                                     << Phase::email
                                     << std::optional<QString>(
                                            "The identity service answered with an error (HTTP 502).");
    QTest::newRow("malformed JSON") << FakeHttpResponse::raw(200, "application/json", "{\"response\"")
                                    << Phase::email
                                    << std::optional<QString>(
                                           "The identity service sent an answer that could not be read.");
    QTest::newRow("no e-mail code factor")
        << FakeHttpResponse::json(
               200, {{"response", QJsonObject{{"id", "sia_1"}, {"status", "needs_first_factor"}}}})
        << Phase::email << std::optional<QString>("This account cannot sign in with a code sent by email.");
}

void TestSignInViewModel::emailErrors()
{
    QFETCH(FakeHttpResponse, answer);
    QFETCH(SignInViewModel::Phase, phase);
    QFETCH(std::optional<QString>, message);

    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    SignInViewModel vm(auth.get());
    stack.server.scriptNext("/v1/client/sign_ins", answer);
    vm.setEmail(ada);
    (void)runTask(vm.submitEmail());
    QCOMPARE(vm.phase(), phase);
    QCOMPARE(vm.errorMessage(), message);
    QCOMPARE(vm.isBusy(), false);
    QVERIFY(!auth->pendingSignInId());
    QVERIFY(!stack.keychain->get("clerk_client_token"));
}

void TestSignInViewModel::codeErrors_data()
{
    QTest::addColumn<FakeHttpResponse>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong code") << apiError(422, {item("form_code_incorrect", "Incorrect code")})
                                << "Incorrect code";
    QTest::newRow("error list without items") << apiError(422, {}) << "Verification failed.";
    QTest::newRow("second factor needed")
        << FakeHttpResponse::json(
               200, {{"response", QJsonObject{{"id", "sia_1"}, {"status", "needs_second_factor"}}}})
        << "Sign-in did not complete.";
    QTest::newRow("HTML error page") << FakeHttpResponse::raw(500, "text/html", "<p>oops</p>")
                                     << "The identity service answered with an error (HTTP 500).";
}

void TestSignInViewModel::codeErrors()
{
    QFETCH(FakeHttpResponse, answer);
    QFETCH(QString, message);

    ClerkTestStack stack(true);
    stack.server.addAccount(ada);
    auto auth = stack.makeAuth();
    SignInViewModel vm(auth.get());
    vm.setEmail(ada);
    (void)runTask(vm.submitEmail());
    QCOMPARE(vm.phase(), SignInViewModel::Phase::code);
    stack.server.scriptNext("/v1/client/sign_ins/sia_1/attempt_first_factor", answer);
    vm.setCode("123456");
    (void)runTask(vm.submitCode());
    QCOMPARE(vm.errorMessage(), std::optional(message));
    QCOMPARE(vm.phase(), SignInViewModel::Phase::code);
    QCOMPARE(vm.isBusy(), false);
    QVERIFY(!auth->state().isSignedIn());

    // The next submission clears the text and a right code signs in.
    vm.setCode(stack.server.codeFor(ada));
    (void)runTask(vm.submitCode());
    QCOMPARE(vm.errorMessage(), std::nullopt);
    QVERIFY(auth->state().isSignedIn());
}

void TestSignInViewModel::serverDownShowsTheNetworkText()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    SignInViewModel vm(auth.get());
    stack.server.close();
    vm.setEmail(ada);
    (void)runTask(vm.submitEmail());
    QVERIFY(vm.errorMessage().has_value());
    QVERIFY(!vm.errorMessage()->isEmpty());
    QVERIFY(*vm.errorMessage() != "Something went wrong. Please try again.");
    QCOMPARE(vm.phase(), SignInViewModel::Phase::email);
}

void TestSignInViewModel::droppedRequestIsSentOnce_data()
{
    QTest::addColumn<bool>("isCode");
    QTest::addColumn<FakeHttpResponse::Drop>("drop");
    QTest::newRow("sign-in, closed") << false << FakeHttpResponse::Drop::close;
    QTest::newRow("sign-in, reset") << false << FakeHttpResponse::Drop::reset;
    QTest::newRow("code, closed") << true << FakeHttpResponse::Drop::close;
    QTest::newRow("code, reset") << true << FakeHttpResponse::Drop::reset;
}

void TestSignInViewModel::droppedRequestIsSentOnce()
{
    // The service drops the connection once it has the request: it may have
    // mailed a code or spent an attempt already, so the request is not sent
    // again, and the user reads what happened to it.
    QFETCH(bool, isCode);
    QFETCH(FakeHttpResponse::Drop, drop);

    ClerkTestStack stack(true);
    stack.server.addAccount(ada);
    auto auth = stack.makeAuth();
    SignInViewModel vm(auth.get());
    vm.setEmail(ada);
    const QByteArray path = isCode ? QByteArrayLiteral("/v1/client/sign_ins/sia_1/attempt_first_factor")
                                   : QByteArrayLiteral("/v1/client/sign_ins");
    if (isCode) {
        (void)runTask(vm.submitEmail());
        QCOMPARE(vm.phase(), SignInViewModel::Phase::code);
        vm.setCode(stack.server.codeFor(ada));
    }
    stack.server.scriptNext(path, FakeHttpResponse::dropped(drop));
    const auto sent = [&stack, &path] {
        qsizetype count = 0;
        for (const FakeHttpRequest &request : stack.server.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    };
    const qsizetype before = sent();
    (void)runTask(isCode ? vm.submitCode() : vm.submitEmail());
    // A time for a second request, which must not be sent.
    QTest::qWait(200);
    QCOMPARE(sent() - before, 1);
    QCOMPARE(vm.errorMessage(), std::optional<QString>(QStringLiteral("Connection closed")));
    QCOMPARE(vm.isBusy(), false);
    QCOMPARE(vm.phase(), isCode ? SignInViewModel::Phase::code : SignInViewModel::Phase::email);
    QVERIFY(!auth->state().isSignedIn());
}

void TestSignInViewModel::fullSignIn()
{
    ClerkTestStack stack(true);
    stack.server.addAccount(ada);
    auto auth = stack.makeAuth();
    SignInViewModel vm(auth.get());
    QSignalSpy states(auth.get(), &ClerkAuthService::stateChanged);
    vm.setEmail(" " + ada);
    (void)runTask(vm.submitEmail());
    QCOMPARE(vm.phase(), SignInViewModel::Phase::code);
    QCOMPARE(auth->pendingEmail(), std::optional(ada));
    vm.setCode(stack.server.codeFor(ada));
    (void)runTask(vm.submitCode());
    QCOMPARE(vm.phase(), SignInViewModel::Phase::code);
    QCOMPARE(states.size(), 1);
    QCOMPARE(auth->state().email(), ada);
    QVERIFY(stack.server.problems().isEmpty());
}

void TestSignInViewModel::resetToEmail()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    SignInViewModel vm(auth.get());
    vm.setEmail("nobody@kestro.example");
    (void)runTask(vm.submitEmail());
    QCOMPARE(vm.phase(), SignInViewModel::Phase::noAccount);
    vm.setCode("12");
    (void)runTask(vm.submitCode());
    QCOMPARE(vm.errorMessage(), std::optional(badCode));
    QSignalSpy errors(&vm, &SignInViewModel::errorMessageChanged);
    vm.resetToEmail();
    QCOMPARE(vm.phase(), SignInViewModel::Phase::email);
    QCOMPARE(vm.code(), QString());
    QCOMPARE(vm.errorMessage(), std::nullopt);
    QCOMPARE(vm.errorMessageValue(), QVariant());
    QCOMPARE(vm.email(), "nobody@kestro.example");
    QCOMPARE(errors.size(), 1);
}

void TestSignInViewModel::platformSignUpURL()
{
    const QUrl url = SignInViewModel::platformSignUpURL();
    QCOMPARE(url.scheme(), "https");
    QCOMPARE(url.path(), "/sign-in");
    QVERIFY(!url.host().isEmpty());
}

QTEST_GUILESS_MAIN(TestSignInViewModel)
#include "tst_signinviewmodel.moc"
