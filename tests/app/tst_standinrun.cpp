#include "App/AppDelegate.h"
#include "Services/ClerkAuthService.h"
#include "Services/WebSocketService.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SignInViewModel.h"
#include "Windows/DashboardWindowController.h"
#include "Windows/FloatingPanel.h"
#include "app/standinstestsupport.h"
#include "fakes/TaskRunner.h"
#include "fakes/TestAppPlatform.h"
#include "standins/FakeBackend.h"
#include "standins/FakeClerkServer.h"
#include "ui/viewtestsupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString uuid = QStringLiteral("3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6c");

using StandInTest::localURL;
using StandInTest::StandIns;

} // namespace

// What scripts/run gives a new user: the program composed against the local
// stand-ins. They sign in with the printed code, start an interview and see
// it stream in; a second start hands its link to the running program.
class TestStandInRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signInStartAndStream();
    void secondStartHandsItsLinkOver();
};

void TestStandInRun::signInStartAndStream()
{
    StandIns standIns;
    QVERIFY(standIns.ok);
    TestAppPlatform platform;
    AppDelegate app(platform,
                    {QUrl(localURL(standIns.backend.port())), QUrl(localURL(standIns.identity.port()))});
    app.applicationDidFinishLaunching();
    QSignalSpy sessionConfirmed(app.webSocketService(), &WebSocketService::sessionFresh);
    QCoreApplication::processEvents();
    DashboardWindow *dashboard = app.dashboardController()->window();
    QVERIFY(ViewTest::shown(dashboard, QStringLiteral("signInView")));

    // The sign-in screen's steps, with the address and the code printed by
    // scripts/run.
    SignInViewModel signIn(app.clerkAuthService());
    signIn.setEmail(QStringLiteral("interviewer@kestro.example"));
    QVERIFY(runTask(signIn.submitEmail()).ok());
    QCOMPARE(signIn.phase(), SignInViewModel::Phase::code);
    signIn.setCode(QStringLiteral("123456"));
    QVERIFY(runTask(signIn.submitCode()).ok());
    QVERIFY(signIn.errorMessage().has_value());
    signIn.setCode(QStringLiteral("424242"));
    QVERIFY(runTask(signIn.submitCode()).ok());
    QVERIFY(app.clerkAuthService()->isSignedIn());

    // The signed-in dashboard, the panel, the connection.
    QTRY_VERIFY(ViewTest::shown(dashboard, QStringLiteral("dashboardView")));
    QTRY_VERIFY(app.floatingPanel()->isVisible());
    QTRY_VERIFY(app.webSocketService()->isConnected());
    // The backend has confirmed the session before anybody could have typed
    // an identifier (the test types it at once; the stand-in refuses a start
    // that comes before the session).
    QTRY_VERIFY_WITH_TIMEOUT(!sessionConfirmed.isEmpty(), 10000);

    // Typing the identifier and Return start the interview.
    FloatingPanel *panel = app.floatingPanel();
    QVERIFY(ViewTest::click(panel, QStringLiteral("interviewIdInput")));
    for (const QChar character : uuid) {
        QTest::keyClick(panel, character.toLatin1());
    }
    QCOMPARE(app.interviewViewModel()->interviewId(), uuid);
    QTest::keyClick(panel, Qt::Key_Return);
    QTRY_VERIFY(app.interviewViewModel()->status() != InterviewStatus::idle);

    // Questions or a plan, guidance and an assessment with its sections.
    QTRY_VERIFY_WITH_TIMEOUT(!app.interviewViewModel()->questions().isEmpty() ||
                                 !app.interviewViewModel()->interviewPlan().isEmpty(),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(app.interviewViewModel()->status(), InterviewStatus::streaming, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        app.completionViewModel()->assessmentText().contains(QStringLiteral("Recommendation")), 10000);
    QVERIFY(app.completionViewModel()->assessmentText().contains(QStringLiteral("Comment")));
    ViewTest::screenshot(panel, QStringLiteral("standin-streaming"));

    // Finishing ends it on the backend too.
    app.interviewViewModel()->stopInterview();
    QCOMPARE(app.interviewViewModel()->status(), InterviewStatus::idle);
}

void TestStandInRun::secondStartHandsItsLinkOver()
{
    StandIns standIns;
    QVERIFY(standIns.ok);
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const QStringList standInOptions = standIns.options();

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(KESTRO_PROGRAM), standInOptions);
    QVERIFY(first.waitForStarted());
    QByteArray firstOutput;
    QTRY_VERIFY_WITH_TIMEOUT((firstOutput += first.readAll()).contains("==== Kestro Vettora launched"),
                             20000);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(KESTRO_PROGRAM), {QStringLiteral("kestro://interview/") + uuid});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!second.readAll().contains("launched"));
    QTRY_VERIFY_WITH_TIMEOUT(
        (firstOutput += first.readAll()).contains(("[DeepLink] Received interview ID: " + uuid).toUtf8()),
        20000);

    // An address elsewhere is refused before anything starts.
    QProcess refused;
    refused.setProcessEnvironment(environment);
    refused.start(QStringLiteral(KESTRO_PROGRAM),
                  {QStringLiteral("--stand-in-backend"), QStringLiteral("https://backend.example.org")});
    QVERIFY(refused.waitForFinished(20000));
    QCOMPARE(refused.exitCode(), 2);

    first.terminate();
    QVERIFY(first.waitForFinished(20000));
}

QTEST_MAIN(TestStandInRun)
#include "tst_standinrun.moc"
