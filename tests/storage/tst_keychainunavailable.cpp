// The Secret Service keychain when no Secret Service can be reached: nothing
// is stored anywhere else, what was saved is there for this run only, and
// each failure is one log line that names the account but never the value.
#include "Platform/Linux/SecretServiceKeychain.h"

#include <QRegularExpression>
#include <QTest>

class TestKeychainUnavailable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operationsFailQuietly();
};

void TestKeychainUnavailable::operationsFailQuietly()
{
    SecretServiceKeychain keychain(QStringLiteral("com.kestro.vettora.test"));
    const QRegularExpression line(
        QStringLiteral("^\\[Keychain\\] (store|lookup|delete) of clerk_client_token failed: "));

    QTest::ignoreMessage(QtWarningMsg, line);
    QCOMPARE(keychain.get(QStringLiteral("clerk_client_token")), std::nullopt);
    QTest::ignoreMessage(QtWarningMsg, line);
    QVERIFY(!keychain.remove(QStringLiteral("clerk_client_token")));

    // Saved, it is there for the rest of the run: a sign-in can go on.
    QTest::ignoreMessage(QtWarningMsg, line);
    keychain.save(QStringLiteral("clerk_client_token"), QStringLiteral("s3cr3t-value"));
    QTest::ignoreMessage(QtWarningMsg, line);
    QCOMPARE(keychain.get(QStringLiteral("clerk_client_token")), QStringLiteral("s3cr3t-value"));
    QTest::ignoreMessage(QtWarningMsg, line);
    keychain.save(QStringLiteral("clerk_client_token"), QStringLiteral("newer"));
    QTest::ignoreMessage(QtWarningMsg, line);
    QCOMPARE(keychain.get(QStringLiteral("clerk_client_token")), QStringLiteral("newer"));

    // A later run (another keychain object) finds nothing.
    SecretServiceKeychain restarted(QStringLiteral("com.kestro.vettora.test"));
    QTest::ignoreMessage(QtWarningMsg, line);
    QCOMPARE(restarted.get(QStringLiteral("clerk_client_token")), std::nullopt);

    // Removed, it is gone.
    QTest::ignoreMessage(QtWarningMsg, line);
    QVERIFY(keychain.remove(QStringLiteral("clerk_client_token")));
    QTest::ignoreMessage(QtWarningMsg, line);
    QCOMPARE(keychain.get(QStringLiteral("clerk_client_token")), std::nullopt);
}

int main(int argc, char *argv[])
{
    // A session bus address that leads nowhere, set before libsecret looks.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestro-no-bus");
    TestKeychainUnavailable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychainunavailable.moc"
