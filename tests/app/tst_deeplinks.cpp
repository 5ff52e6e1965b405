#include "App/AppDelegate.h"
#include "App/DeepLinkRouter.h"
#include "Utilities/DeepLink.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "Windows/FloatingPanel.h"
#include "apptestsupport.h"

#include <QTest>

using AppTest::Rig;

namespace {
const QString uuid = QStringLiteral("3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6f");
const QString otherUuid = QStringLiteral("8a7b6c5d-4e3f-4a1b-8c9d-0e1f2a3b4c5d");
} // namespace

// "kestro://interview/<id>" links: which ones count, and how the program
// starts the interview at once, after launch, or once a session is ready.
class TestDeepLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void connectedAndIdleStartsAtOnce();
    void waitsForTheSession_data();
    void waitsForTheSession();
    void secondLinkReplacesTheWait();
    void runningInterviewOnlyChangesTheField();
    void linksBeforeLaunchWait();
    void onlyTheFirstURLCounts();
};

void TestDeepLinks::parse_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("id"); // empty: refused

    QTest::newRow("one component") << "kestro://interview/" + uuid << uuid;
    QTest::newRow("several components take the last") << "kestro://interview/a/b/" + uuid << uuid;
    QTest::newRow("trailing slash") << "kestro://interview/" + uuid + "/" << uuid;
    QTest::newRow("query and fragment play no part") << "kestro://interview/" + uuid + "?x=1#y" << uuid;
    QTest::newRow("percent-decoded") << "kestro://interview/abc%20def"
                                     << "abc def";
    QTest::newRow("taken as written") << "kestro://interview/NOT-A-UUID"
                                      << "NOT-A-UUID";
    QTest::newRow("scheme case") << "Kestro://interview/" + uuid << QString();
    QTest::newRow("scheme upper case") << "KESTRO://interview/" + uuid << QString();
    QTest::newRow("host case") << "kestro://Interview/" + uuid << QString();
    QTest::newRow("other host") << "kestro://interviews/" + uuid << QString();
    QTest::newRow("other scheme") << "https://interview/" + uuid << QString();
    QTest::newRow("no host") << "kestro:///interview/" + uuid << QString();
    QTest::newRow("no authority") << "kestro:interview/" + uuid << QString();
    QTest::newRow("empty path") << "kestro://interview" << QString();
    QTest::newRow("root path") << "kestro://interview/" << QString();
    QTest::newRow("bare interview") << "kestro://interview/interview" << QString();
    QTest::newRow("query only") << "kestro://interview?id=" + uuid << QString();
    QTest::newRow("not a URL") << "kestro://interview/a b" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestDeepLinks::parse()
{
    QFETCH(QString, link);
    QFETCH(QString, id);
    QCOMPARE(DeepLink::interviewId(link).value_or(QString()), id);
}

void TestDeepLinks::connectedAndIdleStartsAtOnce()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(rig.signIn());
    QVERIFY(rig.waitConnected());
    app.floatingPanel()->orderOut();

    QTest::ignoreMessage(QtInfoMsg, qPrintable("[DeepLink] Received interview ID: " + uuid));
    app.openURLs({"kestro://interview/" + uuid});
    QVERIFY(app.floatingPanel()->isVisible());
    QVERIFY(!app.overlayViewModel()->isHidden());
    QCOMPARE(app.interviewViewModel()->interviewId(), uuid);
    QCOMPARE(app.interviewViewModel()->status(), InterviewStatus::waitingForQuestions);
    QVERIFY(!app.deepLinks()->isWaitingForSession());
    // The start's chat sentence reaches the backend.
    QTRY_VERIFY(
        rig.backend.rawTextMessages().join('\n').contains("I want to start interview with id " + uuid));
}

void TestDeepLinks::waitsForTheSession_data()
{
    QTest::addColumn<bool>("resumed");
    QTest::newRow("fresh session") << false;
    QTest::newRow("resumed session") << true;
}

void TestDeepLinks::waitsForTheSession()
{
    QFETCH(bool, resumed);
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.backend.setAutoConfirm(false);
    AppDelegate &app = rig.launch();
    QVERIFY(rig.signIn());
    QVERIFY(rig.waitOpen());

    // Open, but the server has not confirmed a session: not yet connected
    // in the sense that matters to the link.
    if (app.webSocketService()->isConnected()) {
        rig.backend.dropConnection();
        QTRY_VERIFY(!app.webSocketService()->isConnected());
    }
    QTest::ignoreMessage(QtInfoMsg, "[DeepLink] Waiting for WebSocket session…");
    app.openURLs({"kestro://interview/" + uuid});
    QVERIFY(app.deepLinks()->isWaitingForSession());
    QCOMPARE(app.interviewViewModel()->status(), InterviewStatus::idle);
    QCOMPARE(app.interviewViewModel()->interviewId(), uuid);

    QTest::ignoreMessage(QtInfoMsg, qPrintable("[DeepLink] Session ready — starting interview " + uuid));
    if (resumed) {
        Q_EMIT app.webSocketService()->sessionResumed(SessionResumedPayload{});
    } else {
        Q_EMIT app.webSocketService()->sessionFresh();
    }
    QVERIFY(!app.deepLinks()->isWaitingForSession());
    QCOMPARE(app.interviewViewModel()->status(), InterviewStatus::waitingForQuestions);

    // A second confirmation starts nothing more.
    app.interviewViewModel()->stopInterview();
    Q_EMIT app.webSocketService()->sessionFresh();
    QCOMPARE(app.interviewViewModel()->status(), InterviewStatus::idle);
}

void TestDeepLinks::secondLinkReplacesTheWait()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    app.openURLs({"kestro://interview/" + uuid});
    app.openURLs({"kestro://interview/" + otherUuid});
    QVERIFY(app.deepLinks()->isWaitingForSession());
    QCOMPARE(app.interviewViewModel()->interviewId(), otherUuid);

    // One wait: one start, with what the field holds by then.
    QSignalSpy status(app.interviewViewModel(), &InterviewViewModel::statusChanged);
    QTest::ignoreMessage(QtInfoMsg, qPrintable("[DeepLink] Session ready — starting interview " + otherUuid));
    Q_EMIT app.webSocketService()->sessionFresh();
    QCOMPARE(app.interviewViewModel()->status(), InterviewStatus::waitingForQuestions);
    QCOMPARE(app.interviewViewModel()->interviewId(), otherUuid);
    QCOMPARE(status.count(), 1);
}

void TestDeepLinks::runningInterviewOnlyChangesTheField()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(rig.signIn());
    QVERIFY(rig.waitConnected());
    app.openURLs({"kestro://interview/" + uuid});
    QCOMPARE(app.interviewViewModel()->status(), InterviewStatus::waitingForQuestions);

    QSignalSpy status(app.interviewViewModel(), &InterviewViewModel::statusChanged);
    app.openURLs({"kestro://interview/" + otherUuid});
    QCOMPARE(app.interviewViewModel()->interviewId(), otherUuid);
    QCOMPARE(status.count(), 0);
    QVERIFY(!app.deepLinks()->isWaitingForSession());
}

void TestDeepLinks::linksBeforeLaunchWait()
{
    Rig rig;
    AppDelegate &app = rig.make();
    app.openURLs({"kestro://interview/" + uuid});
    app.openURLs({"kestro://Interview/" + otherUuid}); // refused: the first stays
    QCOMPARE(app.deepLinks()->pendingInterviewId().value_or(QString()), uuid);
    app.openURLs({"kestro://interview/" + otherUuid});
    QCOMPARE(app.deepLinks()->pendingInterviewId().value_or(QString()), otherUuid);

    rig.launch();
    QVERIFY(!app.deepLinks()->pendingInterviewId());
    // Handled once launch is done: the panel comes up with the identifier
    // and the start waits for a session (nobody is signed in yet).
    QCOMPARE(app.interviewViewModel()->interviewId(), otherUuid);
    QVERIFY(app.deepLinks()->isWaitingForSession());
}

void TestDeepLinks::onlyTheFirstURLCounts()
{
    Rig rig;
    AppDelegate &app = rig.launch();
    app.openURLs({"https://example.org/", "kestro://interview/" + uuid});
    QVERIFY(app.interviewViewModel()->interviewId().isEmpty());
    app.openURLs({"kestro://interview/" + uuid, "kestro://interview/" + otherUuid});
    QCOMPARE(app.interviewViewModel()->interviewId(), uuid);
    app.openURLs({});
    QCOMPARE(app.interviewViewModel()->interviewId(), uuid);
}

QTEST_MAIN(TestDeepLinks)
#include "tst_deeplinks.moc"
