#include "Platform/Linux/LinuxMachineIdentity.h"
#include "Services/KestroAPIService.h"
#include "fakes/FixedMachineIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestMachineIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void derivedFromMachineId();
    void unreadable_data();
    void unreadable();
    void fallbackIsOnePerRun();
    void hardwareIdentityUsedAsIs();

private:
    QString writeFile(const QByteArray &content);
    QTemporaryDir m_dir;
    int m_files = 0;
};

QString TestMachineIdentity::writeFile(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("machine-id-%1").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(content);
    return path;
}

void TestMachineIdentity::derivedFromMachineId()
{
    const QByteArray machineId = "0123456789abcdef0123456789abcdef";
    const LinuxMachineIdentity identity(writeFile(machineId + '\n'));
    const std::optional<QString> value = identity.hardwareIdentity();
    QVERIFY(value);
    // A keyed hash, never the id itself, and the same on every read.
    QVERIFY(!value->contains(QString::fromLatin1(machineId)));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(*value).hasMatch());
    QCOMPARE(identity.hardwareIdentity(), value);
    const QByteArray expected = QMessageAuthenticationCode::hash("com.kestro.vettora.machine-session",
                                                                 machineId, QCryptographicHash::Sha256)
                                    .toHex();
    QCOMPARE(*value, QString::fromLatin1(expected));
    // Another machine, another identity.
    const LinuxMachineIdentity other(writeFile("fedcba9876543210fedcba9876543210\n"));
    QVERIFY(other.hardwareIdentity() != value);
}

void TestMachineIdentity::unreadable_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("missing file") << false << QByteArray();
    QTest::newRow("empty file") << true << QByteArray();
    QTest::newRow("only white space") << true << QByteArray(" \n\t\n");
}

void TestMachineIdentity::unreadable()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    const QString path = exists ? writeFile(content) : m_dir.filePath(QStringLiteral("absent"));
    const LinuxMachineIdentity identity(path);
    QCOMPARE(identity.hardwareIdentity(), std::nullopt);
}

void TestMachineIdentity::fallbackIsOnePerRun()
{
    // No identity, an empty one, and one that cannot be read all give the
    // run's one random identity, in the UUID text form in upper case.
    const KestroAPIService none(QString(), nullptr);
    const KestroAPIService empty(QString(), nullptr, std::make_shared<FixedMachineIdentity>(QString()));
    const KestroAPIService unreadable(QString(), nullptr,
                                      std::make_shared<FixedMachineIdentity>(std::nullopt));
    const QString identity = none.getMachineId();
    QVERIFY(QRegularExpression(
                QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                .match(identity)
                .hasMatch());
    QCOMPARE(none.getMachineId(), identity);
    QCOMPARE(empty.getMachineId(), identity);
    QCOMPARE(unreadable.getMachineId(), identity);
}

void TestMachineIdentity::hardwareIdentityUsedAsIs()
{
    const KestroAPIService service(QString(), nullptr,
                                   std::make_shared<FixedMachineIdentity>(QStringLiteral("abc")));
    QCOMPARE(service.getMachineId(), QStringLiteral("abc"));
}

QTEST_GUILESS_MAIN(TestMachineIdentity)
#include "tst_machineidentity.moc"
