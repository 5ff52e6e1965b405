#include "Services/UpdateSignature.h"
#include "updates/updatetestsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using UpdateTest::SigningKey;

// The check of an update archive's Ed25519 signature, with a key pair made
// for the run.
class TestUpdateSignature : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verify_data();
    void verify();
    void verifyFile();
    void signedWithTheCommandLine();
    void publicKeyText_data();
    void publicKeyText();
};

void TestUpdateSignature::verify_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("valid");
    QTest::newRow("as signed") << "" << true;
    QTest::newRow("a byte of the archive changed") << "message" << false;
    QTest::newRow("a byte of the signature changed") << "signature" << false;
    QTest::newRow("another key") << "key" << false;
    QTest::newRow("a signature cut short") << "short signature" << false;
    QTest::newRow("a key cut short") << "short key" << false;
    QTest::newRow("an empty archive, signed") << "empty" << true;
}

void TestUpdateSignature::verify()
{
    QFETCH(QString, change);
    QFETCH(bool, valid);
    const SigningKey key;
    const SigningKey other;
    QByteArray message =
        change == QLatin1String("empty") ? QByteArray() : QByteArray("kestro-vettora-1.3.0.tar.gz", 27);
    QByteArray signature = key.sign(message);
    QByteArray publicKey = key.publicKey();
    if (change == QLatin1String("message")) {
        message[3] = char(message[3] ^ 1);
    } else if (change == QLatin1String("signature")) {
        signature[10] = char(signature[10] ^ 1);
    } else if (change == QLatin1String("key")) {
        publicKey = other.publicKey();
    } else if (change == QLatin1String("short signature")) {
        signature.chop(1);
    } else if (change == QLatin1String("short key")) {
        publicKey.chop(1);
    }
    QCOMPARE(UpdateSignature::verify(publicKey, signature, message), valid);
}

void TestUpdateSignature::verifyFile()
{
    const SigningKey key;
    const QByteArray archive = QByteArray(3 * 1024 * 1024, 'a') + "end";
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(archive);
    file.close();
    QVERIFY(UpdateSignature::verifyFile(key.publicKey(), key.sign(archive), file.fileName()));
    QVERIFY(!UpdateSignature::verifyFile(key.publicKey(), key.sign(archive.left(100)), file.fileName()));
    QVERIFY(!UpdateSignature::verifyFile(key.publicKey(), key.sign(archive),
                                         file.fileName() + QStringLiteral(".gone")));
}

void TestUpdateSignature::signedWithTheCommandLine()
{
    // The maker's commands of the README: a key, its public half for the
    // build, and the signature of a release archive.
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("update-key.pem"));
    const QString archive = dir.filePath(QStringLiteral("kestro-vettora-1.3.0.tar.gz"));
    const auto run = [](const QStringList &arguments) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        openssl.waitForFinished(30000);
        if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
            qWarning("openssl: %s", openssl.readAllStandardError().constData());
            return QByteArray();
        }
        return openssl.readAllStandardOutput();
    };
    (void)run({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
               QStringLiteral("-out"), key});
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100000, 'r'));
    file.close();
    const QByteArray publicDer =
        run({QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
             QStringLiteral("-outform"), QStringLiteral("DER")});
    const QByteArray signature =
        run({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), key,
             QStringLiteral("-rawin"), QStringLiteral("-in"), archive});
    QCOMPARE(signature.size(), 64);
    const std::optional<QByteArray> publicKey =
        UpdateSignature::publicKeyFromBase64(QString::fromLatin1(publicDer.right(32).toBase64()));
    QVERIFY(publicKey);
    QVERIFY(UpdateSignature::verifyFile(*publicKey, signature, archive));
}

void TestUpdateSignature::publicKeyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    const QString good = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    QTest::newRow("32 bytes") << good << true;
    QTest::newRow("with blanks around") << QStringLiteral("  ") + good + QStringLiteral("\n") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("31 bytes") << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << false;
    QTest::newRow("33 bytes") << QString::fromLatin1(QByteArray(33, 'k').toBase64()) << false;
    QTest::newRow("not Base64") << QStringLiteral("this is not a key at all, sorry!") << false;
}

void TestUpdateSignature::publicKeyText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<QByteArray> key = UpdateSignature::publicKeyFromBase64(text);
    QCOMPARE(key.has_value(), valid);
    if (valid) {
        QCOMPARE(*key, QByteArray(32, 'k'));
    }
}

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "tst_updatesignature.moc"
