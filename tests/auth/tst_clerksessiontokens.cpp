// The account service as the backend link's token source: a token while
// signed in, the backend link's own "not signed in" otherwise, and a link that
// ends with the account service.
#include "Services/ClerkSessionTokens.h"
#include "fakes/ClerkTestStack.h"
#include "fakes/TaskRunner.h"

#include <QTest>

class TestClerkSessionTokens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokensFollowTheSignIn();
};

void TestClerkSessionTokens::tokensFollowTheSignIn()
{
    ClerkTestStack stack(true);
    auto auth = stack.makeAuth();
    auto *tokens = new ClerkSessionTokens(auth.get());
    SessionTokenLink link(tokens);

    QVERIFY(runTask(tokens->getFreshJWT()).errorAs<NotSignedInError>().has_value());
    QVERIFY(stack.server.requests().isEmpty());

    const QString ada = QStringLiteral("ada@example.com");
    stack.server.addAccount(ada);
    QVERIFY(runTask(auth->startSignIn(ada)).ok());
    QVERIFY(runTask(auth->verifyCode(stack.server.codeFor(ada))).ok());
    const int fetched = stack.server.requestsTo("/tokens").size();

    auto jwt = runTask(tokens->getFreshJWT());
    QVERIFY(jwt.ok());
    QVERIFY(!jwt.value->isEmpty());
    tokens->invalidateCachedJWT();
    QVERIFY(runTask(link.get()->getFreshJWT()).ok());
    QCOMPARE(stack.server.requestsTo("/tokens").size(), fetched + 1);

    QVERIFY(runTask(auth->signOut()).ok());
    QVERIFY(runTask(tokens->getFreshJWT()).errorAs<NotSignedInError>().has_value());

    auth.reset();
    QCOMPARE(link.get(), nullptr);
}

QTEST_GUILESS_MAIN(TestClerkSessionTokens)
#include "tst_clerksessiontokens.moc"
