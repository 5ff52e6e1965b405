#include "Services/UserDefaults.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestUserDefaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedReadsOfAbsentKeys();
    void valuesSurviveANewStore();
    void unreadableFileIsKept_data();
    void unreadableFileIsKept();
    void theFileIsTheUsersAlone();
};

void TestUserDefaults::typedReadsOfAbsentKeys()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("kestro.conf")));
    QVERIFY(!defaults.contains(QStringLiteral("transparency")));
    QCOMPARE(defaults.doubleValue(QStringLiteral("transparency")), 0.0);
    QCOMPARE(defaults.integer(QStringLiteral("selected_system_prompt_id")), 0);
    QCOMPARE(defaults.boolValue(QStringLiteral("kestro_api_enabled")), false);
    QCOMPARE(defaults.string(QStringLiteral("theme")), std::nullopt);
    QCOMPARE(defaults.data(QStringLiteral("customizable")), std::nullopt);
}

void TestUserDefaults::valuesSurviveANewStore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestro.conf"));
    const QByteArray json = R"({"autoScroll":false,"note":"a=b;c\\d [x]"})";
    {
        UserDefaults defaults(path);
        defaults.set(QStringLiteral("theme"), QStringLiteral("dark"));
        defaults.set(QStringLiteral("transparency"), 35.5);
        defaults.set(QStringLiteral("kestro_api_enabled"), false);
        defaults.set(QStringLiteral("selected_system_prompt_id"), qint64(7));
        defaults.setData(QStringLiteral("response_settings"), json);
        defaults.set(QStringLiteral("system_prompt"), QStringLiteral("gone"));
        defaults.remove(QStringLiteral("system_prompt"));
    }
    UserDefaults reread(path);
    QCOMPARE(reread.string(QStringLiteral("theme")), std::optional<QString>(QStringLiteral("dark")));
    QCOMPARE(reread.doubleValue(QStringLiteral("transparency")), 35.5);
    QVERIFY(reread.contains(QStringLiteral("kestro_api_enabled")));
    QCOMPARE(reread.boolValue(QStringLiteral("kestro_api_enabled")), false);
    QCOMPARE(reread.integer(QStringLiteral("selected_system_prompt_id")), 7);
    QCOMPARE(reread.data(QStringLiteral("response_settings")), std::optional<QByteArray>(json));
    QVERIFY(!reread.contains(QStringLiteral("system_prompt")));
}

void TestUserDefaults::unreadableFileIsKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("binary garbage") << QByteArray("\x00\x01\xff\xfe garbage [[[\n===\n", 20);
    QTest::newRow("broken section") << QByteArray("theme=dark\n[General\nfoo");
}

void TestUserDefaults::unreadableFileIsKept()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestro.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    StdoutCapture out;
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("theme"), QStringLiteral("light"));
    QVERIFY2(out.text().contains(QStringLiteral("[Settings] Could not read ") + path),
             qPrintable(out.text()));

    // The damaged original is kept beside the file the store goes on with.
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("kestro.conf.unreadable-*")});
    QCOMPARE(copies.size(), 1);
    QFile copy(dir.filePath(copies.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), content);
    QCOMPARE(defaults.string(QStringLiteral("theme")), std::optional<QString>(QStringLiteral("light")));
}

// Under the usual umask 022 the store is readable by its user alone: made
// so at its first write (loading makes nothing), and made so when found
// readable by others.
void TestUserDefaults::theFileIsTheUsersAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config/com.kestro.vettora.conf"));
    const mode_t previous = ::umask(022);
    const auto restoreUmask = qScopeGuard([previous] { ::umask(previous); });
    const auto modeOf = [](const QString &file) {
        struct stat info
        {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    {
        UserDefaults defaults(path);
        QVERIFY(!QFile::exists(path));
        defaults.set(QStringLiteral("theme"), QStringLiteral("dark"));
        QCOMPARE(modeOf(path), 0600U);
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("config"))), 0700U);
        defaults.set(QStringLiteral("transparency"), 80);
        QCOMPARE(modeOf(path), 0600U);
    }
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    UserDefaults found(path);
    QCOMPARE(modeOf(path), 0600U);
    QCOMPARE(found.string(QStringLiteral("theme")), QStringLiteral("dark"));
}

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
