// One contract for both keychains: the Secret Service one (under the private
// D-Bus session and GNOME Keyring that scripts/test starts) and the in-memory
// double that the other tests use.
#include "Platform/Linux/SecretServiceKeychain.h"
#include "Services/DevBrowserStorage.h"
#include "fakes/InMemoryKeychain.h"

#include <QTest>
#include <QUuid>

#include <memory>

class TestKeychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contract_data();
    void contract();
    void devBrowserStorage();

private:
    std::unique_ptr<KeychainService> make(const QString &backend, const QString &service);
};

std::unique_ptr<KeychainService> TestKeychain::make(const QString &backend, const QString &service)
{
    if (backend == QLatin1String("memory")) {
        return std::make_unique<InMemoryKeychain>(service);
    }
    return std::make_unique<SecretServiceKeychain>(service);
}

void TestKeychain::contract_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("in memory") << QStringLiteral("memory");
    QTest::newRow("secret service") << QStringLiteral("secret-service");
}

void TestKeychain::contract()
{
    QFETCH(QString, backend);
    if (backend == QLatin1String("secret-service") && qEnvironmentVariableIsEmpty("KESTRO_SECRET_SERVICE")) {
        QSKIP("no Secret Service in this session (scripts/test starts one)");
    }
    // A service of its own per run, so that nothing of a real user's items is
    // touched and runs do not see each other.
    const QString service =
        QStringLiteral("com.kestro.vettora.test.") + QUuid::createUuid().toString(QUuid::Id128);
    const QString otherService = service + QStringLiteral(".other");
    auto keychain = make(backend, service);
    auto other = make(backend, otherService);
    const QString account = QStringLiteral("clerk_client_token");

    QCOMPARE(keychain->serviceName(), service);
    QCOMPARE(keychain->get(account), std::nullopt);

    const QString value = QStringLiteral("tok-ünïcødé-✓-\"quoted\"");
    keychain->save(account, value);
    QCOMPARE(keychain->get(account), std::optional<QString>(value));

    keychain->save(account, QStringLiteral("second"));
    QCOMPARE(keychain->get(account), std::optional<QString>(QStringLiteral("second")));

    // The same account under another service is a different item.
    QCOMPARE(other->get(account), std::nullopt);
    other->save(account, QStringLiteral("other"));
    QCOMPARE(keychain->get(account), std::optional<QString>(QStringLiteral("second")));
    QVERIFY(other->remove(account));
    QCOMPARE(keychain->get(account), std::optional<QString>(QStringLiteral("second")));

    QVERIFY(keychain->remove(account));
    QVERIFY(!keychain->remove(account));
    QCOMPARE(keychain->get(account), std::nullopt);

    // An empty value is a value, not an absence.
    keychain->save(account, QString());
    QCOMPARE(keychain->get(account), std::optional<QString>(QString()));
    QVERIFY(keychain->remove(account));
}

void TestKeychain::devBrowserStorage()
{
    auto keychain = std::make_shared<InMemoryKeychain>();
    DevBrowserStorage storage = DevBrowserStorage::keychain(keychain);
    QCOMPARE(storage.load(), std::nullopt);
    storage.save(QStringLiteral("dvb_1"));
    QCOMPARE(keychain->get(QStringLiteral("clerk_dev_browser_jwt")),
             std::optional<QString>(QStringLiteral("dvb_1")));
    QCOMPARE(storage.load(), std::optional<QString>(QStringLiteral("dvb_1")));
    storage.clear();
    QCOMPARE(storage.load(), std::nullopt);
    storage.clear(); // clearing twice is harmless
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
