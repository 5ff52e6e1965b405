#include "Models/APIError.h"
#include "Services/KestroAPIService.h"
#include "fakes/FakeSessionTokens.h"
#include "fakes/FixedMachineIdentity.h"
#include "standins/FakeBackend.h"

#include "backendtestsupport.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <QCoroTask>

#include <stdexcept>

namespace {

const QString machineId = QStringLiteral("test-machine");

// Runs the registration to its end; the failure, if any.
std::exception_ptr registration(KestroAPIService &service)
{
    return BackendTest::runToEnd(service.ensureMachineSession());
}

QString describe(const std::exception_ptr &error)
{
    if (!error) {
        return QStringLiteral("success");
    }
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        return e.errorDescription();
    } catch (const URLError &) {
        return QStringLiteral("transport error");
    } catch (const NotSignedInError &) {
        return QStringLiteral("not signed in");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

class TestKestroAPIService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void registersWithBearerTokenAndBody();
    void statuses_data();
    void statuses();
    void pathIsJoinedAsText();
    void invalidConfiguration_data();
    void invalidConfiguration();
    void tokenFailuresPassThrough();
    void transportFailure();
    void baseURLIsPublishedAndReadPerRequest();

private:
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeSessionTokens> m_tokens;
    std::unique_ptr<KestroAPIService> m_service;
};

void TestKestroAPIService::init()
{
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->listen());
    m_tokens = std::make_unique<FakeSessionTokens>();
    m_service = std::make_unique<KestroAPIService>(m_backend->baseURL(), m_tokens.get(),
                                                   std::make_shared<FixedMachineIdentity>(machineId));
}

void TestKestroAPIService::cleanup()
{
    m_service.reset();
    m_tokens.reset();
    m_backend.reset();
}

void TestKestroAPIService::registersWithBearerTokenAndBody()
{
    QVERIFY(!registration(*m_service));
    QCOMPARE(m_backend->httpRequests().size(), 1);
    const FakeBackend::HTTPRequest request = m_backend->httpRequests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/interview-sessions"));
    QCOMPARE(request.authorization, "Bearer " + m_tokens->currentToken().toUtf8());
    QCOMPARE(request.contentType, QByteArray("application/json"));
    const QJsonObject expected{
        {QStringLiteral("session_id"), machineId},
        {QStringLiteral("metadata"),
         QJsonObject{{QStringLiteral("client"), QStringLiteral("kestro-interview-assistant-native")}}},
    };
    QCOMPARE(QJsonDocument::fromJson(request.body).object(), expected);
    QVERIFY(m_backend->isRegistered(machineId));
}

void TestKestroAPIService::statuses_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("requests");

    QTest::newRow("200") << QList<int>{200} << QStringLiteral("success") << 1;
    QTest::newRow("201") << QList<int>{201} << QStringLiteral("success") << 1;
    QTest::newRow("299") << QList<int>{299} << QStringLiteral("success") << 1;
    QTest::newRow("409 exists already") << QList<int>{409} << QStringLiteral("success") << 1;
    QTest::newRow("300") << QList<int>{300} << QStringLiteral("HTTP error 300") << 1;
    QTest::newRow("404") << QList<int>{404} << QStringLiteral("HTTP error 404") << 1;
    QTest::newRow("500 is not retried") << QList<int>{500} << QStringLiteral("HTTP error 500") << 1;
    QTest::newRow("401 then 409") << QList<int>{401, 409} << QStringLiteral("success") << 2;
    QTest::newRow("401 then 200") << QList<int>{401, 200} << QStringLiteral("success") << 2;
    QTest::newRow("401 then 500") << QList<int>{401, 500} << QStringLiteral("HTTP error 500") << 2;
    QTest::newRow("401 twice") << QList<int>{401, 401}
                               << QStringLiteral("Unauthorized — please sign in again.") << 2;
}

void TestKestroAPIService::statuses()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QString, outcome);
    QFETCH(int, requests);
    for (int status : statuses) {
        m_backend->setNextHTTPStatus(status);
    }
    QCOMPARE(describe(registration(*m_service)), outcome);
    QCOMPARE(m_backend->httpRequests().size(), requests);

    // Only a first 401 drops the cached token, and the one retry carries the
    // newly fetched one.
    const bool retried = statuses.first() == 401;
    QCOMPARE(m_tokens->invalidateCount(), retried ? 1 : 0);
    QCOMPARE(m_tokens->issuedTokens().size(), retried ? 2 : 1);
    for (int i = 0; i < requests; ++i) {
        QCOMPARE(m_backend->httpRequests().at(i).authorization,
                 "Bearer " + m_tokens->issuedTokens().at(i).toUtf8());
    }
}

void TestKestroAPIService::pathIsJoinedAsText()
{
    // The address is "<base>//api/interview-sessions"; Qt's HTTP layer merges
    // the two slashes on the wire, so the registration still arrives.
    m_service->setBaseURL(m_backend->baseURL() + QLatin1Char('/'));
    QVERIFY(!registration(*m_service));
    QCOMPARE(m_backend->httpRequests().size(), 1);
    QCOMPARE(m_backend->httpRequests().first().target, QByteArray("/api/interview-sessions"));
}

void TestKestroAPIService::invalidConfiguration_data()
{
    QTest::addColumn<QString>("baseURL");

    QTest::newRow("empty") << QString();
    QTest::newRow("no scheme or host") << QStringLiteral("backend");
    QTest::newRow("scheme only") << QStringLiteral("http://");
    QTest::newRow("bad characters") << QStringLiteral("http://exa mple.org");
}

void TestKestroAPIService::invalidConfiguration()
{
    QFETCH(QString, baseURL);
    m_service->setBaseURL(baseURL);
    QCOMPARE(describe(registration(*m_service)), QStringLiteral("Invalid API configuration"));
    // Found out before a token is asked for.
    QCOMPARE(m_tokens->fetchCount(), 0);
    QCOMPARE(m_backend->httpRequests().size(), 0);
}

void TestKestroAPIService::tokenFailuresPassThrough()
{
    m_tokens->setSignedIn(false);
    QCOMPARE(describe(registration(*m_service)), QStringLiteral("not signed in"));
    m_tokens->setSignedIn(true);
    m_tokens->setFailing(true);
    QCOMPARE(describe(registration(*m_service)), QStringLiteral("identity service unreachable"));
    QCOMPARE(m_backend->httpRequests().size(), 0);

    // No token source at all is no token.
    KestroAPIService orphan(m_backend->baseURL(), nullptr);
    QCOMPARE(describe(registration(orphan)), QStringLiteral("not signed in"));
}

void TestKestroAPIService::transportFailure()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    m_service->setBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const std::exception_ptr error = registration(*m_service);
    QCOMPARE(describe(error), QStringLiteral("transport error"));
    try {
        std::rethrow_exception(error);
    } catch (const URLError &e) {
        QCOMPARE(e.code(), URLError::Code::cannotConnectToHost);
        QVERIFY(!e.description().isEmpty());
    }
}

void TestKestroAPIService::baseURLIsPublishedAndReadPerRequest()
{
    KestroAPIService service(QString(), m_tokens.get());
    QSignalSpy changed(&service, &KestroAPIService::baseURLChanged);
    QCOMPARE(describe(registration(service)), QStringLiteral("Invalid API configuration"));
    service.setBaseURL(m_backend->baseURL());
    service.setBaseURL(m_backend->baseURL());
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), m_backend->baseURL());
    QVERIFY(!registration(service));
    QCOMPARE(m_backend->httpRequests().size(), 1);
}

QTEST_GUILESS_MAIN(TestKestroAPIService)
#include "tst_kestroapiservice.moc"
