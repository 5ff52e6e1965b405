// The Secret Service keychain when no Secret Service can be reached: nothing
// is stored anywhere else, what was saved is there for this run only, and
// the failure is said once, in one line that names neither an account nor a
// value, however many operations fail after it.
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
    QStringList lines;
    static QStringList *s_lines = nullptr;
    s_lines = &lines;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
            if (QByteArray(context.category) == "kestro.keychain") {
                s_lines->append(message);
            }
        });

    SecretServiceKeychain keychain(QStringLiteral("com.kestro.vettora.test"));
    QCOMPARE(keychain.get(QStringLiteral("clerk_client_token")), std::nullopt);
    QVERIFY(!keychain.remove(QStringLiteral("clerk_client_token")));

    // Saved, it is there for the rest of the run: a sign-in can go on.
    keychain.save(QStringLiteral("clerk_client_token"), QStringLiteral("s3cr3t-value"));
    QCOMPARE(keychain.get(QStringLiteral("clerk_client_token")), QStringLiteral("s3cr3t-value"));
    keychain.save(QStringLiteral("clerk_client_token"), QStringLiteral("newer"));
    QCOMPARE(keychain.get(QStringLiteral("clerk_client_token")), QStringLiteral("newer"));
    QCOMPARE(keychain.get(QStringLiteral("clerk_session_id")), std::nullopt);

    // A later run (another keychain object) finds nothing.
    SecretServiceKeychain restarted(QStringLiteral("com.kestro.vettora.test"));
    QCOMPARE(restarted.get(QStringLiteral("clerk_client_token")), std::nullopt);

    // Removed, it is gone.
    QVERIFY(keychain.remove(QStringLiteral("clerk_client_token")));
    QCOMPARE(keychain.get(QStringLiteral("clerk_client_token")), std::nullopt);
    qInstallMessageHandler(previous);

    // Ten failed operations, one line.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\[Keychain\\] The Secret Service cannot be used \\(.+\\): the "
                                          "sign-in and keys are kept only until the program ends$"))
            .match(lines.first())
            .hasMatch(),
        qPrintable(lines.first()));
    for (const char *secret : {"clerk_client_token", "clerk_session_id", "s3cr3t-value", "newer"}) {
        QVERIFY(!lines.first().contains(QLatin1String(secret)));
    }
}

int main(int argc, char *argv[])
{
    // A session bus address that leads nowhere, set before libsecret looks.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestro-no-bus");
    TestKeychainUnavailable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychainunavailable.moc"
