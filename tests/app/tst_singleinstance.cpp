#include "App/SingleInstance.h"
#include "Models/ShortcutModels.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>

// One program per user: a later start hands its links to the first and
// ends. The later start is this test program run again with "--forward".
class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void decodeShortcut();
    void secondStartForwards_data();
    void secondStartForwards();
    void strangersAreDropped_data();
    void strangersAreDropped();
    void secondStartIsToldOfARefusal();
    void socketIsTheUsersAlone();
    void lockOfAGoneProgramIsTakenOver();
};

void TestSingleInstance::decode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("urls");

    QTest::newRow("reopen") << QByteArray("KESTRO 1\nreopen\n\n") << true << QStringList();
    QTest::newRow("one link") << QByteArray("KESTRO 1\nopen kestro://interview/x\n\n") << true
                              << QStringList{"kestro://interview/x"};
    QTest::newRow("two links") << QByteArray("KESTRO 1\nopen kestro://interview/x\nopen KESTRO://y\n\n")
                               << true << QStringList{"kestro://interview/x", "KESTRO://y"};
    QTest::newRow("no header") << QByteArray("open kestro://interview/x\n\n") << false << QStringList();
    QTest::newRow("other version") << QByteArray("KESTRO 2\nreopen\n\n") << false << QStringList();
    QTest::newRow("unfinished") << QByteArray("KESTRO 1\nreopen\n") << false << QStringList();
    QTest::newRow("nothing asked") << QByteArray("KESTRO 1\n\n") << false << QStringList();
    QTest::newRow("other scheme") << QByteArray("KESTRO 1\nopen https://example.org/\n\n") << false
                                  << QStringList();
    QTest::newRow("file path") << QByteArray("KESTRO 1\nopen /etc/passwd\n\n") << false << QStringList();
    QTest::newRow("control character")
        << QByteArray("KESTRO 1\nopen kestro://a\rb\n\n") << false << QStringList();
    QTest::newRow("unknown command") << QByteArray("KESTRO 1\nquit\n\n") << false << QStringList();
    QTest::newRow("reopen and link") << QByteArray("KESTRO 1\nreopen\nopen kestro://a\n\n") << false
                                     << QStringList();
    QTest::newRow("blank line inside")
        << QByteArray("KESTRO 1\nopen kestro://a\n\nopen kestro://b\n\n") << false << QStringList();
    QTest::newRow("unknown shortcut") << QByteArray("KESTRO 1\nshortcut quit\n\n") << false << QStringList();
    QTest::newRow("no action") << QByteArray("KESTRO 1\nshortcut \n\n") << false << QStringList();
    QTest::newRow("shortcut and link")
        << QByteArray("KESTRO 1\nshortcut toggle_window\nopen kestro://a\n\n") << false << QStringList();
    QTest::newRow("two shortcuts") << QByteArray("KESTRO 1\nshortcut toggle_window\nshortcut screenshot\n\n")
                                   << false << QStringList();
    QTest::newRow("too long") << "KESTRO 1\nopen kestro://" +
                                     QByteArray(SingleInstance::maxMessageSize, 'a') + "\n\n"
                              << false << QStringList();
}

void TestSingleInstance::decode()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QFETCH(QStringList, urls);
    const std::optional<SingleInstance::Message> message = SingleInstance::decode(data);
    QCOMPARE(message.has_value(), valid);
    if (message) {
        QCOMPARE(message->urls, urls);
        QVERIFY(message->shortcut.isEmpty());
        QCOMPARE(SingleInstance::decode(SingleInstance::encode(*message)), message);
    }
}

// One shortcut's action, by its raw value.
void TestSingleInstance::decodeShortcut()
{
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        const SingleInstance::Message message{{}, rawValue(action)};
        QCOMPARE(SingleInstance::encode(message), "KESTRO 1\nshortcut " + rawValue(action).toUtf8() + "\n\n");
        QCOMPARE(SingleInstance::decode(SingleInstance::encode(message)), message);
    }
}

void TestSingleInstance::secondStartForwards_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("a link") << QStringList{"kestro://interview/3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6f"};
    QTest::newRow("no link: reopen") << QStringList();
}

void TestSingleInstance::secondStartForwards()
{
    QFETCH(QStringList, urls);
    QTemporaryDir dir;
    SingleInstance first(dir.path(), QStringLiteral("kestro-test"));
    QVERIFY(first.claim());
    SingleInstance again(dir.path(), QStringLiteral("kestro-test"));
    QVERIFY(!again.claim());

    QSignalSpy received(&first, &SingleInstance::messageReceived);
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--forward"), dir.path(), QStringLiteral("kestro-test")} + urls);
    QVERIFY(received.wait(10000));
    QCOMPARE(received.first().first().value<SingleInstance::Message>().urls, urls);
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
}

void TestSingleInstance::strangersAreDropped_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("line");
    // What the other start is told: it can say that the program refused,
    // rather than that it does not answer.
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("not a link")
        << QByteArray("KESTRO 1\nopen file:///etc/passwd\n\n")
        << "[App] Dropped a message from another start that is not a kestro link or shortcut"
        << QByteArray("refused\n");
    QTest::newRow("another program's message")
        << QByteArray("KESTRO 2\nreopen\n\n")
        << "[App] Dropped a message from another start that is not a kestro link or shortcut"
        << QByteArray("refused\n");
    QTest::newRow("over-long") << QByteArray(SingleInstance::maxMessageSize + 10, 'x')
                               << "[App] Dropped an over-long message from another start" << QByteArray();
}

void TestSingleInstance::strangersAreDropped()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, line);
    QFETCH(QByteArray, answer);
    QTemporaryDir dir;
    SingleInstance first(dir.path(), QStringLiteral("kestro-test"));
    QVERIFY(first.claim());
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    QLocalSocket socket;
    socket.connectToServer(dir.filePath(QStringLiteral("kestro-test.socket")));
    QVERIFY(socket.waitForConnected(5000));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(line));
    socket.write(data);
    QByteArray answered;
    QTRY_VERIFY((answered += socket.readAll(), socket.state() == QLocalSocket::UnconnectedState));
    answered += socket.readAll();
    QCOMPARE(answered, answer);
    QCOMPARE(received.count(), 0);
}

void TestSingleInstance::secondStartIsToldOfARefusal()
{
    // A later start with what the running program does not take learns
    // that it was refused, not that nothing answered.
    QTemporaryDir dir;
    SingleInstance first(dir.path(), QStringLiteral("kestro-test"));
    QVERIFY(first.claim());
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--forward"), dir.path(), QStringLiteral("kestro-test"),
                  QStringLiteral("https://evil.example/x")});
    QTest::ignoreMessage(QtInfoMsg,
                         "[App] Dropped a message from another start that is not a kestro link or shortcut");
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 4);
    QCOMPARE(received.count(), 0);
}

void TestSingleInstance::socketIsTheUsersAlone()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path(), QStringLiteral("kestro-test"));
    QVERIFY(first.claim());
    struct stat info
    {};
    QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("kestro-test.socket"))).constData(), &info),
             0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & 0077, 0U);
}

void TestSingleInstance::lockOfAGoneProgramIsTakenOver()
{
    QTemporaryDir dir;
    QVERIFY(!SingleInstance(dir.path(), QStringLiteral("kestro-test")).isHeldByARunningProgram());
    // A first start that is killed leaves its lock and its socket file.
    QProcess first;
    first.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--hold"), dir.path(), QStringLiteral("kestro-test")});
    QVERIFY(first.waitForReadyRead(10000));
    SingleInstance meanwhile(dir.path(), QStringLiteral("kestro-test"));
    QVERIFY(meanwhile.isHeldByARunningProgram());
    QVERIFY(!meanwhile.claim());
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("kestro-test.lock"))));
    // Asking takes nothing over.
    QVERIFY(!meanwhile.isHeldByARunningProgram());
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("kestro-test.lock"))));

    SingleInstance instance(dir.path(), QStringLiteral("kestro-test"));
    QVERIFY(instance.claim());
    QSignalSpy received(&instance, &SingleInstance::messageReceived);
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--forward"), dir.path(), QStringLiteral("kestro-test")});
    QVERIFY(received.wait(10000));
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("--forward")) {
        SingleInstance later(arguments.at(2), arguments.at(3));
        if (later.claim()) {
            return 3;
        }
        switch (later.forward(SingleInstance::Message{arguments.mid(4), {}})) {
        case SingleInstance::Answer::taken:
            return 0;
        case SingleInstance::Answer::refused:
            return 4;
        case SingleInstance::Answer::none:
            break;
        }
        return 1;
    }
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--hold")) {
        SingleInstance held(arguments.at(2), arguments.at(3));
        if (!held.claim()) {
            return 3;
        }
        std::puts("claimed");
        std::fflush(stdout);
        return QCoreApplication::exec();
    }
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
