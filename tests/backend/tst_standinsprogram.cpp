// The stand-in program that scripts/run starts: its one line of JSON, its
// ends (standard input closed, SIGTERM, SIGINT), and a sign-in with the code
// it prints through the real sign-in view model, whose session then opens the
// stand-in backend while a token of no session does not.
#include "Services/ClerkAuthService.h"
#include "Services/ClerkClient.h"
#include "Services/ClerkConfig.h"
#include "Services/ClerkSessionTokens.h"
#include "Services/DevBrowserStorage.h"
#include "Services/KestroAPIService.h"
#include "Services/WebSocketService.h"
#include "ViewModels/SignInViewModel.h"
#include "fakes/ClerkTestStack.h"
#include "fakes/FakeSessionTokens.h"
#include "fakes/FixedMachineIdentity.h"
#include "fakes/InMemoryKeychain.h"
#include "fakes/OriginRewritingExecutor.h"
#include "fakes/TaskRunner.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

// {"backend":"http://127.0.0.1:<port>","identity":"http://127.0.0.1:<port>",
//  "email":"<address>","code":"<6 digits>"} and the line feed.
const QRegularExpression linePattern(QStringLiteral("^\\{\"backend\":\"http://127\\.0\\.0\\.1:(\\d+)\","
                                                    "\"identity\":\"http://127\\.0\\.0\\.1:(\\d+)\","
                                                    "\"email\":\"([^\"@]+@[^\"@]+\\.[^\"@]+)\","
                                                    "\"code\":\"(\\d{6})\"\\}\n$"));

// The program with a pipe as its standard input; stopped when the test ends
// however it went.
struct Program
{
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    // Starts it and reads its first line.
    [[nodiscard]] bool start(const QStringList &arguments)
    {
        process.start(QStringLiteral(KESTRO_STANDINS_PROGRAM), arguments);
        if (!process.waitForStarted(10000)) {
            return false;
        }
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000)) {
                return false;
            }
        }
        line = QString::fromUtf8(process.readLine());
        const QRegularExpressionMatch match = linePattern.match(line);
        if (!match.hasMatch()) {
            return false;
        }
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        backend = object.value(QStringLiteral("backend")).toString();
        identityPort = static_cast<quint16>(match.captured(2).toUInt());
        email = object.value(QStringLiteral("email")).toString();
        code = object.value(QStringLiteral("code")).toString();
        return true;
    }

    [[nodiscard]] bool finish()
    {
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit;
    }

    QProcess process;
    QString line;
    QString backend;
    quint16 identityPort = 0;
    QString email;
    QString code;
};

// The account service of a client of the running program, with the
// keychain that the client keeps between runs.
struct Account
{
    Account(const Program &program, const QString &key, const std::shared_ptr<KeychainService> &keychain)
        : executor(std::make_shared<OriginRewritingExecutor>(std::make_shared<URLSessionClerkExecutor>(),
                                                             program.identityPort))
        , client(std::make_shared<ClerkClient>(ClerkConfig(key), executor,
                                               DevBrowserStorage::keychain(keychain)))
        , auth(client, keychain)
    {}

    std::shared_ptr<OriginRewritingExecutor> executor;
    std::shared_ptr<ClerkClient> client;
    ClerkAuthService auth;
};

} // namespace

class TestStandInsProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsOneLineAndStopsWhenInputCloses();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void refusesWithoutKey();
    void signInOpensTheBackend_data();
    void signInOpensTheBackend();
    void devBrowserKeptAcrossRuns();
    void signInKeptAcrossRuns();
};

void TestStandInsProgram::printsOneLineAndStopsWhenInputCloses()
{
    Program program;
    QVERIFY2(program.start({QStringLiteral("--publishable-key"), ClerkTestStack::key(true)}),
             qPrintable(program.line));
    const QRegularExpressionMatch match = linePattern.match(program.line);
    QVERIFY(match.captured(1).toUInt() > 0);
    QVERIFY(match.captured(2).toUInt() > 0);
    QVERIFY(match.captured(1) != match.captured(2));

    program.process.closeWriteChannel();
    QVERIFY(program.finish());
    QCOMPARE(program.process.exitCode(), 0);
    QCOMPARE(program.process.readAllStandardOutput(), QByteArray());
    const QString log = QString::fromUtf8(program.process.readAllStandardError());
    QVERIFY2(log.contains(QStringLiteral("standard input closed")), qPrintable(log));
    QVERIFY2(!log.contains(program.code), qPrintable(log));
}

void TestStandInsProgram::stopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
}

void TestStandInsProgram::stopsOnSignal()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    Program program;
    QVERIFY2(program.start({QStringLiteral("--publishable-key"), ClerkTestStack::key(false)}),
             qPrintable(program.line));
    QCOMPARE(::kill(static_cast<pid_t>(program.process.processId()), signal), 0);
    QVERIFY(program.finish());
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY(QString::fromUtf8(program.process.readAllStandardError())
                .contains(name + QStringLiteral(": stopping")));
}

void TestStandInsProgram::refusesWithoutKey()
{
    QProcess process;
    process.start(QStringLiteral(KESTRO_STANDINS_PROGRAM), QStringList());
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY(process.readAllStandardError().contains("--publishable-key"));
}

void TestStandInsProgram::signInOpensTheBackend_data()
{
    QTest::addColumn<bool>("development");
    QTest::newRow("development key") << true;
    QTest::newRow("production key") << false;
}

void TestStandInsProgram::signInOpensTheBackend()
{
    QFETCH(bool, development);
    const QString key = ClerkTestStack::key(development);
    Program program;
    QVERIFY2(program.start({QStringLiteral("--publishable-key"), key}), qPrintable(program.line));

    Account account(program, key, std::make_shared<InMemoryKeychain>());
    ClerkAuthService &auth = account.auth;
    SignInViewModel signIn(&auth);

    // Any address has an account; a wrong code fails as the real service
    // fails it, the printed one signs in.
    signIn.setEmail(QStringLiteral("someone.else@kestro.example"));
    (void)runTask(signIn.submitEmail());
    QCOMPARE(signIn.phase(), SignInViewModel::Phase::code);
    signIn.setCode(program.code == QLatin1String("000000") ? QStringLiteral("111111")
                                                           : QStringLiteral("000000"));
    (void)runTask(signIn.submitCode());
    QCOMPARE(signIn.errorMessage(), std::optional<QString>(QStringLiteral("Incorrect code")));
    signIn.setCode(program.code);
    (void)runTask(signIn.submitCode());
    QCOMPARE(auth.state().email(), QStringLiteral("someone.else@kestro.example"));

    // The session's token opens the backend: registration and WebSocket.
    auto *tokens = new ClerkSessionTokens(&auth);
    KestroAPIService api(program.backend, tokens,
                         std::make_shared<FixedMachineIdentity>(QStringLiteral("M-1")));
    QVERIFY(runTask(api.ensureMachineSession()).ok());
    WebSocketService ws;
    ws.setAPIService(&api);
    ws.setAuth(tokens);
    QSignalSpy fresh(&ws, &WebSocketService::sessionFresh);
    QVERIFY(runTask(ws.connect(program.backend)).ok());
    QVERIFY(fresh.count() > 0 || fresh.wait(10000));
    ws.disconnect();

    // A token that no session of the identity service carries does not.
    FakeSessionTokens strangers;
    KestroAPIService stranger(program.backend, &strangers,
                              std::make_shared<FixedMachineIdentity>(QStringLiteral("M-2")));
    QVERIFY(!runTask(stranger.ensureMachineSession()).ok());

    program.process.closeWriteChannel();
    QVERIFY(program.finish());
    const QString log = QString::fromUtf8(program.process.readAllStandardError());
    QVERIFY2(log.contains(QStringLiteral("[Identity] someone.else@kestro.example signed in")),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("[Backend] refused a token")), qPrintable(log));
    QVERIFY2(!log.contains(program.code) && !log.contains(QStringLiteral("M-1")), qPrintable(log));
}

// The program keeps its development-browser token in the keychain; the next
// run of the stand-ins takes it as the real service would.
void TestStandInsProgram::devBrowserKeptAcrossRuns()
{
    const QString key = ClerkTestStack::key(true);
    auto keychain = std::make_shared<InMemoryKeychain>();
    for (int run = 1; run <= 2; ++run) {
        Program program;
        QVERIFY2(program.start({QStringLiteral("--publishable-key"), key}), qPrintable(program.line));
        Account account(program, key, keychain);
        ClerkAuthService &auth = account.auth;
        SignInViewModel signIn(&auth);
        signIn.setEmail(program.email);
        (void)runTask(signIn.submitEmail());
        QCOMPARE(signIn.errorMessage(), std::nullopt);
        QCOMPARE(signIn.phase(), SignInViewModel::Phase::code);
        int devBrowserRequests = 0;
        for (const ClerkHTTPRequest &request : account.executor->sent()) {
            devBrowserRequests += request.url.path() == QLatin1String("/v1/dev_browser") ? 1 : 0;
        }
        QCOMPARE(devBrowserRequests, run == 1 ? 1 : 0);
    }
}

// A sign-in that the keychain keeps holds in the next run of the stand-ins:
// the account service starts signed in, and its tokens open the backend.
void TestStandInsProgram::signInKeptAcrossRuns()
{
    const QString key = ClerkTestStack::key(true);
    auto keychain = std::make_shared<InMemoryKeychain>();
    for (int run = 1; run <= 2; ++run) {
        Program program;
        QVERIFY2(program.start({QStringLiteral("--publishable-key"), key}), qPrintable(program.line));
        Account account(program, key, keychain);
        ClerkAuthService &auth = account.auth;
        if (run == 1) {
            SignInViewModel signIn(&auth);
            signIn.setEmail(program.email);
            (void)runTask(signIn.submitEmail());
            signIn.setCode(program.code);
            (void)runTask(signIn.submitCode());
        }
        QVERIFY(auth.isSignedIn());
        auto *tokens = new ClerkSessionTokens(&auth);
        KestroAPIService api(program.backend, tokens,
                             std::make_shared<FixedMachineIdentity>(QStringLiteral("M-1")));
        QVERIFY2(runTask(api.ensureMachineSession()).ok(), qPrintable(QString::number(run)));
    }
}

QTEST_GUILESS_MAIN(TestStandInsProgram)
#include "tst_standinsprogram.moc"
