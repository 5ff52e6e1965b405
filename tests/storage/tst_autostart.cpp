#include "Platform/Linux/XdgAutostart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void execArgument_data();
    void execArgument();
    void registerAndUnregister();
    void registerFailsWhereNothingCanBeWritten();
};

void TestAutostart::execArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain path") << "/usr/bin/kestro-vettora"
                                << "/usr/bin/kestro-vettora";
    QTest::newRow("blank") << "/opt/My Apps/kestro"
                           << "\"/opt/My Apps/kestro\"";
    // Quoting escapes $ and \ with a backslash, and the file's string syntax
    // then doubles every backslash.
    QTest::newRow("dollar") << "/opt/$HOME/k"
                            << "\"/opt/\\\\$HOME/k\"";
    QTest::newRow("backslash") << "/opt/a\\b"
                               << "\"/opt/a\\\\\\\\b\"";
    QTest::newRow("double quote") << "/opt/a\"b"
                                  << "\"/opt/a\\\\\"b\"";
    QTest::newRow("backtick") << "/opt/a`b"
                              << "\"/opt/a\\\\`b\"";
    QTest::newRow("percent is no field code") << "/opt/100%/k"
                                              << "/opt/100%%/k";
    QTest::newRow("single quote") << "/opt/it's/k"
                                  << "\"/opt/it's/k\"";
}

void TestAutostart::execArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, written);
    QCOMPARE(XdgAutostart::execArgument(argument), written);
}

void TestAutostart::registerAndUnregister()
{
    QTemporaryDir config;
    XdgAutostart autostart(config.path(), QStringLiteral("/opt/Kestro Vettora/kestro-vettora"));
    const QString path = config.path() + QStringLiteral("/autostart/com.kestro.vettora.desktop");
    QCOMPARE(autostart.desktopFilePath(), path);
    QVERIFY(!QFile::exists(path));

    autostart.registerItem();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray entry = file.readAll();
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nType=Application\n"));
    QVERIFY(entry.contains("\nExec=\"/opt/Kestro Vettora/kestro-vettora\"\n"));
    file.close();

    autostart.registerItem(); // registering again just rewrites the entry
    QVERIFY(QFile::exists(path));

    autostart.unregisterItem();
    QVERIFY(!QFile::exists(path));
    autostart.unregisterItem(); // nothing to remove is not an error
}

void TestAutostart::registerFailsWhereNothingCanBeWritten()
{
    QTemporaryDir dir;
    // The config "folder" is a file, so no autostart folder can be made.
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    XdgAutostart autostart(blocker, QStringLiteral("/usr/bin/kestro-vettora"));
    QVERIFY_THROWS_EXCEPTION(LoginItemError, autostart.registerItem());
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
