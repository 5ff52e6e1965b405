// The install as a user or a packager runs it: cmake --install with the
// install's own prefix, with a DESTDIR, into the user's own folders and
// elsewhere; the desktop entry it writes; and scripts/install's command line.
// Each install goes into a folder of its own, with a home of its own that
// nothing but the user's own install may write into.
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

struct Run
{
    int status = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
        const QString &folder = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    process.start(program, arguments);
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit) {
        return {-1, QString::fromUtf8(process.readAll())};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

QString execOf(const QString &entry)
{
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Exec=")) {
            return QString::fromUtf8(line.mid(5));
        }
    }
    return {};
}

const QString entryPath = QStringLiteral("/share/applications/com.kestro.vettora.desktop");
const QString notSearched = QStringLiteral("The desktop does not look for programs in ");

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void intoThePrefixGiven_data();
    void intoThePrefixGiven();
    void packagedWithDestdir();
    void scriptCommandLine_data();
    void scriptCommandLine();
    void bootstrapWaitsForThePackageLock();

private:
    // A user's environment with its home in the test's folder.
    [[nodiscard]] QProcessEnvironment environment() const;
    [[nodiscard]] Run install(const QStringList &arguments, const QProcessEnvironment &environment) const
    {
        return run(QStringLiteral(KESTRO_CMAKE),
                   QStringList{QStringLiteral("--install"), QStringLiteral(KESTRO_BUILD_DIR)} + arguments,
                   environment);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestInstall::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(m_home));
}

QProcessEnvironment TestInstall::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home);
    for (const char *name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "DESTDIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

void TestInstall::intoThePrefixGiven_data()
{
    QTest::addColumn<QString>("prefix");
    // Where the desktop looks for the entry: nothing, the system's data
    // folders, the user's own.
    QTest::addColumn<QString>("searched");
    QTest::addColumn<bool>("registersInHome");
    QTest::newRow("a folder of its own") << QStringLiteral("opt/kestro") << QString() << false;
    QTest::newRow("a folder with a space") << QStringLiteral("my programs") << QString() << false;
    QTest::newRow("on the desktop's search path")
        << QStringLiteral("apps") << QStringLiteral("XDG_DATA_DIRS") << false;
    QTest::newRow("the user's own folders")
        << QStringLiteral("home/.local") << QStringLiteral("HOME") << true;
}

// The link, the desktop entry's Exec and the registration follow the prefix
// the install runs with, not the build's; only an install into the user's
// own folders registers the handler in the user's settings, and an install
// the desktop cannot find says so with the line that makes it look.
void TestInstall::intoThePrefixGiven()
{
    QFETCH(QString, prefix);
    QFETCH(QString, searched);
    QFETCH(bool, registersInHome);
    const QString full = m_dir->filePath(prefix);
    QProcessEnvironment environment = this->environment();
    if (searched == QLatin1String("XDG_DATA_DIRS")) {
        QVERIFY(QDir().mkpath(full + QStringLiteral("/share")));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), full + QStringLiteral("/share:/usr/share"));
    }

    // Under the usual umask, which would make new folders open to all.
    const mode_t previous = ::umask(022);
    const Run installed = install({QStringLiteral("--prefix"), full}, environment);
    ::umask(previous);
    QVERIFY2(installed.status == 0, qPrintable(installed.output));

    const QString link = full + QStringLiteral("/bin/kestro-vettora");
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), full + QStringLiteral("/lib/kestro-vettora/kestro-vettora"));
    QVERIFY(QFileInfo(link).isExecutable());
    const QString exec = full + QStringLiteral("/bin/kestro-vettora");
    QCOMPARE(execOf(full + entryPath),
             (exec.contains(QLatin1Char(' ')) ? QLatin1Char('"') + exec + QLatin1Char('"') : exec) +
                 QStringLiteral(" %u"));
    const Run validated = run(QStringLiteral("desktop-file-validate"), {full + entryPath},
                              QProcessEnvironment::systemEnvironment());
    QVERIFY2(validated.status == 0 && validated.output.isEmpty(), qPrintable(validated.output));
    QVERIFY2(installed.output.contains(QStringLiteral("Installed Kestro Vettora into ") + full),
             qPrintable(installed.output));

    if (searched.isEmpty()) {
        QVERIFY2(installed.output.contains(notSearched + full + QStringLiteral("/share")),
                 qPrintable(installed.output));
        QVERIFY2(installed.output.contains(
                     QStringLiteral("    export XDG_DATA_DIRS=\"") + full +
                     QStringLiteral("/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}\"")),
                 qPrintable(installed.output));
    } else {
        QVERIFY2(!installed.output.contains(notSearched), qPrintable(installed.output));
    }

    if (!registersInHome) {
        QCOMPARE(TestSupport::contentOf(m_home), QStringList());
        return;
    }
    // The user's own install: the link handler is the user's choice, and
    // kestro:// links reach the program.
    const Run handler =
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/kestro")},
            environment);
    QCOMPARE(handler.output.trimmed(), QStringLiteral("com.kestro.vettora.desktop"));
    QVERIFY(TestSupport::contentOf(m_home).contains(QStringLiteral(".config/mimeapps.list")));
    // The folders of the user's that it made are the user's alone, as the
    // program makes them.
    for (const char *folder : {".config", ".local", ".local/share"}) {
        struct stat info
        {};
        QVERIFY(::stat(QFile::encodeName(m_home + QLatin1Char('/') + QLatin1String(folder)).constData(),
                       &info) == 0);
        QVERIFY2((info.st_mode & 07777) == 0700,
                 qPrintable(
                     QStringLiteral("%1 is %2").arg(QLatin1String(folder)).arg(info.st_mode & 07777, 0, 8)));
    }
}

// A package is staged under DESTDIR for its prefix: the files go there, the
// link and the entry name the prefix, and nothing is registered on the
// machine that builds it.
void TestInstall::packagedWithDestdir()
{
    const QString staging = m_dir->filePath(QStringLiteral("stage"));
    const QString prefix = QStringLiteral("/opt/kestro-vettora-test");
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("DESTDIR"), staging);
    const Run installed = install({QStringLiteral("--prefix"), prefix}, environment);
    QVERIFY2(installed.status == 0, qPrintable(installed.output));

    const QString root = staging + prefix;
    QCOMPARE(
        TestSupport::contentOf(root),
        (QStringList{QStringLiteral("bin"), QStringLiteral("bin/kestro-vettora"), QStringLiteral("lib"),
                     QStringLiteral("lib/kestro-vettora"), QStringLiteral("lib/kestro-vettora/Info.json"),
                     QStringLiteral("lib/kestro-vettora/kestro-vettora"), QStringLiteral("share"),
                     QStringLiteral("share/applications"),
                     QStringLiteral("share/applications/com.kestro.vettora.desktop"),
                     QStringLiteral("share/icons"), QStringLiteral("share/icons/hicolor"),
                     QStringLiteral("share/icons/hicolor/scalable"),
                     QStringLiteral("share/icons/hicolor/scalable/apps"),
                     QStringLiteral("share/icons/hicolor/scalable/apps/com.kestro.vettora.svg")}));
    // The link holds wherever the tree goes.
    QCOMPARE(QFileInfo(root + QStringLiteral("/bin/kestro-vettora")).symLinkTarget(),
             root + QStringLiteral("/lib/kestro-vettora/kestro-vettora"));
    QCOMPARE(execOf(root + entryPath), prefix + QStringLiteral("/bin/kestro-vettora %u"));
    QVERIFY(!QFileInfo::exists(prefix));
    QVERIFY(!installed.output.contains(notSearched));
    QCOMPARE(TestSupport::contentOf(m_home), QStringList());
}

void TestInstall::scriptCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // The prefix it installs into (relative to the test's folder), or the
    // message that refuses the command line.
    QTest::addColumn<QString>("expected");
    QTest::newRow("--prefix DIR") << QStringList{QStringLiteral("--prefix"), QStringLiteral("apps")} << 0
                                  << QStringLiteral("apps");
    QTest::newRow("--prefix=DIR") << QStringList{QStringLiteral("--prefix=apps")} << 0
                                  << QStringLiteral("apps");
    QTest::newRow("a folder") << QStringList{QStringLiteral("apps")} << 0 << QStringLiteral("apps");
    QTest::newRow("nothing") << QStringList() << 0 << QStringLiteral("home/.local");
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--prefixes"), QStringLiteral("apps")}
                                       << 2 << QStringLiteral("scripts/install: unknown option --prefixes");
    QTest::newRow("--prefix without a folder") << QStringList{QStringLiteral("--prefix")} << 2
                                               << QStringLiteral("scripts/install: --prefix needs a folder");
    QTest::newRow("two prefixes") << QStringList{QStringLiteral("--prefix"), QStringLiteral("a"),
                                                 QStringLiteral("b")}
                                  << 2 << QStringLiteral("scripts/install: one prefix only");
}

// scripts/install takes the prefix as an option or as its argument and
// refuses anything else before it builds or installs anything. Its builds
// and its install are recorded here instead of run: the install itself is
// the one the tests above run.
void TestInstall::scriptCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, expected);
    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString calls = m_dir->filePath(QStringLiteral("cmake-calls"));
    {
        QFile cmake(bin + QStringLiteral("/cmake"));
        QVERIFY(cmake.open(QIODevice::WriteOnly));
        cmake.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$KESTRO_CMAKE_CALLS\"\n");
        cmake.close();
        QVERIFY(cmake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("PATH"),
                       bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("KESTRO_CMAKE_CALLS"), calls);

    const Run script =
        run(QStringLiteral(KESTRO_SOURCE_ROOT "/scripts/install"), arguments, environment, m_dir->path());
    QVERIFY2(script.status == status, qPrintable(script.output));
    QFile recorded(calls);
    const QStringList made =
        recorded.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            : QStringList();
    if (status != 0) {
        QVERIFY2(script.output.contains(expected), qPrintable(script.output));
        QCOMPARE(made, QStringList());
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("--prefix"))));
        return;
    }
    QCOMPARE(made.size(), 3);
    QCOMPARE(made.last(), QStringLiteral("--install build/release --prefix ") + m_dir->filePath(expected));
    // The build's own configuration is left as it is.
    QVERIFY(!made.first().contains(QStringLiteral("CMAKE_INSTALL_PREFIX")));
}

// Two bootstraps at once on a fresh machine: the second waits for the
// package locks that the first holds instead of failing on them. The
// package tools are recorded here instead of run: one package is missing,
// and the lists' lock is held at the first update, as apt-get reports it.
// Started with a path without the system folders (env -i), it gives dpkg
// the folders of the programs it runs.
void TestInstall::bootstrapWaitsForThePackageLock()
{
    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString calls = m_dir->filePath(QStringLiteral("apt-calls"));
    const auto tool = [&bin](const QString &name, const QByteArray &script) {
        QFile file(bin + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + script) > 0 &&
               file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    QVERIFY(tool(QStringLiteral("dpkg-query"), "case \"$*\" in *xauth*) echo 'deinstall ok config-files';; "
                                               "*) echo 'install ok installed';; esac\n"));
    // apt-get as dpkg makes it: nothing without the system folders on the
    // path.
    QVERIFY(tool(
        QStringLiteral("apt-get"),
        "case \":$PATH:\" in *:/usr/sbin:*) ;; *) echo 'dpkg: error: 2 expected programs not found in PATH "
        "or not executable' >&2; exit 2;; esac\n"
        "printf '%s\\n' \"$*\" >>\"$KESTRO_APT_CALLS\"\n"
        "if [ \"$(wc -l <\"$KESTRO_APT_CALLS\")\" -eq 1 ]; then\n"
        "  echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)' >&2\n"
        "  exit 100\n"
        "fi\n"));
    QVERIFY(tool(QStringLiteral("sudo"), "exec \"$@\"\n"));
    QProcessEnvironment environment = this->environment();
    // As env -i PATH=/usr/bin:/bin leaves it, without the system folders.
    environment.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
    environment.insert(QStringLiteral("KESTRO_APT_CALLS"), calls);

    const Run bootstrap = run(QStringLiteral(KESTRO_SOURCE_ROOT "/scripts/bootstrap"), {}, environment);
    QVERIFY2(bootstrap.status == 0, qPrintable(bootstrap.output));
    QFile recorded(calls);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QStringList made =
        QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(made.size(), 3);
    QCOMPARE(made.at(0), made.at(1));
    QVERIFY2(made.at(1).startsWith(QStringLiteral("-o DPkg::Lock::Timeout=600 update")),
             qPrintable(made.at(1)));
    QVERIFY2(made.at(2).startsWith(QStringLiteral("-o DPkg::Lock::Timeout=600 install")) &&
                 made.at(2).endsWith(QStringLiteral(" xauth")),
             qPrintable(made.at(2)));
    QVERIFY2(bootstrap.output.contains(QStringLiteral("bootstrap: waiting for the package lock")),
             qPrintable(bootstrap.output));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
