#pragma once

#include "Services/BundleInfo.h"
#include "Services/SoftwareUpdater.h"
#include "Services/UpdateUserDriver.h"
#include "Services/UpdaterService.h"
#include "Services/UserDefaults.h"
#include "fakes/ManualUpdateClock.h"
#include "fakes/OriginRewritingNetworkAccess.h"
#include "standins/FakeHttpServer.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

// What the update tests share: a private Ed25519 key made for the run, the
// feed and the archives of releases, a stand-in update server on 127.0.0.1
// and an updater wired to it.
namespace UpdateTest {

using namespace std::chrono_literals;

// A key pair made afresh for each test; the private half never leaves the
// process.
class SigningKey
{
public:
    SigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &m_key) != 1) {
            qFatal("No Ed25519 key could be made");
        }
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    [[nodiscard]] QByteArray publicKey() const
    {
        QByteArray key(32, '\0');
        size_t length = static_cast<size_t>(key.size());
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(key.data()), &length);
        return key;
    }
    [[nodiscard]] QString publicKeyBase64() const { return QString::fromLatin1(publicKey().toBase64()); }

    [[nodiscard]] QByteArray sign(const QByteArray &message) const
    {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        QByteArray signature(64, '\0');
        size_t length = static_cast<size_t>(signature.size());
        static const unsigned char nothing = 0;
        const auto *bytes =
            message.isEmpty() ? &nothing : reinterpret_cast<const unsigned char *>(message.constData());
        if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key) != 1 ||
            EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length, bytes,
                           static_cast<size_t>(message.size())) != 1) {
            qFatal("The message could not be signed");
        }
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    EVP_PKEY *m_key = nullptr;
};

// One member of a test archive (make_archive.py says what each field does).
struct Entry
{
    Entry(QString name, QString type = QStringLiteral("file"), QByteArray data = {},
          QString mode = QStringLiteral("644"), QString target = {})
        : name(std::move(name))
        , type(std::move(type))
        , data(std::move(data))
        , mode(std::move(mode))
        , target(std::move(target))
    {}

    // The entry with more fields: "mtime", "pax", "size", "blocks".
    [[nodiscard]] Entry with(const QJsonObject &fields) const
    {
        Entry entry = *this;
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            entry.more.insert(field.key(), field.value());
        }
        return entry;
    }

    QString name;
    QString type;
    QByteArray data;
    QString mode;
    QString target;
    QJsonObject more;
};

// A gzip-compressed tar of the members, made by the system's Python or GNU
// tar (the makers of make_archive.py).
inline QByteArray archiveOf(const QList<Entry> &entries, const QString &maker = QStringLiteral("gnu"))
{
    QJsonArray members;
    for (const Entry &entry : entries) {
        QJsonObject member{{QStringLiteral("name"), entry.name},
                           {QStringLiteral("type"), entry.type},
                           {QStringLiteral("data"), QString::fromUtf8(entry.data)},
                           {QStringLiteral("mode"), entry.mode},
                           {QStringLiteral("target"), entry.target}};
        for (auto field = entry.more.begin(); field != entry.more.end(); ++field) {
            member.insert(field.key(), field.value());
        }
        members.append(member);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.tar.gz"));
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {TestSupport::sourceDir() + QStringLiteral("/updates/make_archive.py"), path, maker});
    python.write(QJsonDocument(members).toJson());
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qFatal("No test archive: %s", python.readAllStandardError().constData());
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

inline QByteArray infoJson(const QString &version)
{
    return QJsonDocument(
               QJsonObject{{BundleKeys::shortVersion, version}, {BundleKeys::version, QStringLiteral("9")}})
        .toJson();
}

// The members of a release's program folder.
inline QList<Entry> releaseEntries(const QString &version)
{
    return {
        // A time with a fraction of a second first: in a POSIX-format
        // archive it widens the time column of tar's listing from here on.
        Entry{QStringLiteral("kestro-vettora"), QStringLiteral("file"),
              "#!/bin/sh\n# Kestro Vettora " + version.toUtf8() + "\n", QStringLiteral("755")}
            .with({{QStringLiteral("mtime"), 1700000000.25}}),
        Entry{QStringLiteral("Info.json"), QStringLiteral("file"), infoJson(version)},
        Entry{QStringLiteral("share"), QStringLiteral("dir"), {}, QStringLiteral("755")},
        Entry{QStringLiteral("share/notes.txt"), QStringLiteral("file"), "new in " + version.toUtf8() + "\n"},
        // Unpacked 0755: no set-user-ID bit, whatever the archive says.
        Entry{QStringLiteral("share/helper"), QStringLiteral("file"), "#!/bin/sh\n", QStringLiteral("4750")},
        Entry{QStringLiteral("share/notes-again.txt"),
              QStringLiteral("hardlink"),
              {},
              QStringLiteral("644"),
              QStringLiteral("share/notes.txt")},
        Entry{QStringLiteral("libexec"),
              QStringLiteral("symlink"),
              {},
              QStringLiteral("777"),
              QStringLiteral("share")},
    };
}

// An installed program folder, <root>/lib/kestro-vettora, of the version.
inline QString installProgram(const QString &root, const QString &version)
{
    const QString folder = root + QStringLiteral("/lib/kestro-vettora");
    QDir().mkpath(folder);
    const auto write = [](const QString &path, const QByteArray &data, QFile::Permissions permissions) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        file.close();
        file.setPermissions(permissions);
    };
    const QFile::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    write(folder + QStringLiteral("/kestro-vettora"),
          "#!/bin/sh\n# Kestro Vettora " + version.toUtf8() + "\n",
          readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    write(folder + QStringLiteral("/Info.json"), infoJson(version), readable);
    write(folder + QStringLiteral("/only-in-the-old-release.txt"), "old\n", readable);
    QFile::setPermissions(folder,
                          readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ReadGroup | QFile::ExeOther);
    return folder;
}

// Where a symbolic link leads, as it says.
inline QByteArray linkTarget(const QString &path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), 4096);
    return target.left(std::max<ssize_t>(length, 0));
}

// Everything under a folder: relative name, kind and content, to tell that
// nothing changed.
inline QStringList snapshot(const QString &folder)
{
    QStringList lines;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        QString line = path.mid(folder.size()) + QLatin1Char(' ') + QString::number(info.permissions(), 16);
        if (info.isSymLink()) {
            line += QStringLiteral(" -> ") + QFile::decodeName(linkTarget(path));
        } else if (info.isFile()) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            line += QLatin1Char(' ') + QString::fromUtf8(file.readAll().toBase64());
        }
        lines << line;
    }
    lines.sort();
    return lines;
}

// One release in the feed.
struct FeedItem
{
    QString version;
    QString notes;
    QString url;
    // The archive the signature and length are made of.
    QByteArray archive;
    // Taken instead when set.
    std::optional<QString> signature;
    std::optional<QString> length;
    QString displayVersion;
    QString architecture;
};

inline QByteArray feedOf(const QList<FeedItem> &items, const SigningKey &key)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<rss version=\"2.0\" xmlns:kv=\"https://kestro.example/xmlns/update\">\n<channel>\n"
                     "<title>Kestro Vettora</title>\n";
    for (const FeedItem &item : items) {
        xml += "<item>\n<title>Kestro Vettora " + item.version.toHtmlEscaped().toUtf8() + "</title>\n";
        xml += "<kv:version>" + item.version.toHtmlEscaped().toUtf8() + "</kv:version>\n";
        if (!item.displayVersion.isEmpty()) {
            xml += "<kv:displayVersion>" + item.displayVersion.toHtmlEscaped().toUtf8() +
                   "</kv:displayVersion>\n";
        }
        if (!item.notes.isEmpty()) {
            xml += "<description>" + item.notes.toHtmlEscaped().toUtf8() + "</description>\n";
        }
        const QString signature =
            item.signature.value_or(QString::fromLatin1(key.sign(item.archive).toBase64()));
        xml += "<enclosure url=\"" + item.url.toHtmlEscaped().toUtf8() + "\" length=\"" +
               item.length.value_or(QString::number(item.archive.size())).toUtf8() +
               "\" type=\"application/gzip\"";
        if (!signature.isEmpty()) {
            xml += " kv:edSignature=\"" + signature.toUtf8() + "\"";
        }
        if (!item.architecture.isEmpty()) {
            xml += " kv:arch=\"" + item.architecture.toUtf8() + "\"";
        }
        xml += "/>\n</item>\n";
    }
    return xml + "</channel>\n</rss>\n";
}

inline const QString serverURL = QStringLiteral("https://updates.kestro.example");

inline QString downloadURL(const QString &version)
{
    return QStringLiteral("https://downloads.kestro.example/releases/kestro-vettora-%1.tar.gz").arg(version);
}

// A delegate that keeps the reports it gets, by name, and hands each to the
// update service as the updater would.
class RecordingDelegate final : public UpdaterDelegate
{
public:
    explicit RecordingDelegate(UpdaterService &service)
        : m_service(service)
    {}

    QString feedURLString(SoftwareUpdater &updater) override { return m_service.feedURLString(updater); }
    void updaterWillCheckForUpdates(SoftwareUpdater &updater) override
    {
        reports << QStringLiteral("willCheck");
        m_service.updaterWillCheckForUpdates(updater);
    }
    void updaterDidNotFindUpdate(SoftwareUpdater &updater) override
    {
        reports << QStringLiteral("didNotFind");
        m_service.updaterDidNotFindUpdate(updater);
    }
    void updaterDidFindValidUpdate(SoftwareUpdater &updater, const AppcastItem &item) override
    {
        reports << QStringLiteral("didFind ") + item.version;
        m_service.updaterDidFindValidUpdate(updater, item);
    }
    void updaterWillDownloadUpdate(SoftwareUpdater &updater, const AppcastItem &item,
                                   QNetworkRequest &request) override
    {
        reports << QStringLiteral("willDownload ") + item.version;
        m_service.updaterWillDownloadUpdate(updater, item, request);
    }
    void updaterDidDownloadUpdate(SoftwareUpdater &updater, const AppcastItem &item) override
    {
        reports << QStringLiteral("didDownload ") + item.version;
        m_service.updaterDidDownloadUpdate(updater, item);
    }
    void updaterDidAbortWithError(SoftwareUpdater &updater, const UpdaterError &error) override
    {
        reports << QStringLiteral("abort %1").arg(error.code);
        errors << error;
        m_service.updaterDidAbortWithError(updater, error);
    }

    QStringList reports;
    QList<UpdaterError> errors;

private:
    UpdaterService &m_service;
};

// The bundle information of a test build of the version.
inline QJsonObject bundleOf(const QString &version, const QString &publicKey,
                            const QString &server = serverURL)
{
    return QJsonObject{{BundleKeys::shortVersion, version},
                       {BundleKeys::version, QStringLiteral("1")},
                       {BundleKeys::updateServerURL, server},
                       {BundleKeys::updatePublicKey, publicKey}};
}

// An updater against the stand-in update server, with its standard dialog,
// reporting to an update service; the running program is 1.0.0, installed
// in a temporary prefix.
struct Harness
{
    Harness()
        : defaults(dir.filePath(QStringLiteral("settings.conf")))
    {
        (void)server.listen();
        server.setHandler([this](const FakeHttpRequest &request) {
            const auto found = routes.constFind(request.path);
            return found != routes.cend() ? *found : FakeHttpResponse::raw(404, "text/plain", "not here");
        });
        info = bundleOf(QStringLiteral("1.0.0"), key.publicKeyBase64());
        programFolder = installProgram(dir.filePath(QStringLiteral("prefix")), QStringLiteral("1.0.0"));
    }

    [[nodiscard]] SoftwareUpdater::Environment environment()
    {
        SoftwareUpdater::Environment environment;
        environment.bundle = BundleInfo(info);
        auto access = std::make_unique<OriginRewritingNetworkAccess>(server.port());
        network = access.get();
        environment.network = std::move(access);
        environment.clock = &clock;
        environment.defaults = &defaults;
        environment.downloadFolder = downloadFolder();
        environment.programFolder = programFolder;
        environment.relaunch = [this](const QString &executable) { relaunched << executable; };
        return environment;
    }

    // The updater, started; its start's error when it did not start. The
    // service that its reports reach makes the feed address from the same
    // bundle information, as in the program.
    std::optional<UpdaterError> start()
    {
        SoftwareUpdater::Environment forService;
        forService.bundle = BundleInfo(info);
        service = std::make_unique<UpdaterService>(std::move(forService));
        QObject::connect(service.get(), &UpdaterService::stateChanged, service.get(),
                         [this] { states << service->state(); });
        delegate = std::make_unique<RecordingDelegate>(*service);
        updater = std::make_unique<SoftwareUpdater>(environment(), driver, *delegate);
        updater->setAutomaticCheckInterval(UpdaterService::automaticCheckInterval);
        return updater->start();
    }

    void serveFeed(const QList<FeedItem> &items)
    {
        routes.insert("/update/appcast.xml",
                      FakeHttpResponse::raw(200, "application/rss+xml", feedOf(items, key)));
        for (const FeedItem &item : items) {
            const QByteArray path = QUrl(item.url).path().toUtf8();
            if (!routes.contains(path)) {
                routes.insert(path, FakeHttpResponse::raw(200, "application/gzip", item.archive));
            }
        }
    }

    // A release of the version, signed and served.
    FeedItem release(const QString &version, const QString &notes = {})
    {
        return FeedItem{version, notes, downloadURL(version), archiveOf(releaseEntries(version)), {}, {},
                        {},      {}};
    }

    [[nodiscard]] QString downloadFolder() const { return dir.filePath(QStringLiteral("cache/updates")); }

    // Every file left in the download folder.
    [[nodiscard]] QStringList downloads() const
    {
        QStringList files;
        QDirIterator entries(downloadFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            files << entries.next();
        }
        return files;
    }

    [[nodiscard]] int requestsFor(const QByteArray &prefix) const
    {
        int count = 0;
        for (const FakeHttpRequest &request : server.requests()) {
            count += request.path.startsWith(prefix) ? 1 : 0;
        }
        return count;
    }

    [[nodiscard]] UpdateState::Kind kind() const { return service->state().kind(); }

    // Waits until the state is of the kind.
    [[nodiscard]] bool waitFor(UpdateState::Kind wanted, int timeoutMs = 15000) const
    {
        return QTest::qWaitFor([&] { return service->state().kind() == wanted; }, timeoutMs);
    }

    // A check that finds the release and the user's Install: the download.
    [[nodiscard]] bool downloadRelease()
    {
        updater->checkForUpdates();
        if (!waitFor(UpdateState::Kind::available)) {
            return false;
        }
        driver.install();
        return QTest::qWaitFor(
            [&] {
                const auto current = service->state().kind();
                return current == UpdateState::Kind::readyToInstall || current == UpdateState::Kind::error;
            },
            30000);
    }

    QTemporaryDir dir;
    SigningKey key;
    FakeHttpServer server;
    QHash<QByteArray, FakeHttpResponse> routes;
    ManualUpdateClock clock;
    UserDefaults defaults;
    QJsonObject info;
    QString programFolder;
    UpdateUserDriver driver;
    std::unique_ptr<UpdaterService> service;
    std::unique_ptr<RecordingDelegate> delegate;
    std::unique_ptr<SoftwareUpdater> updater;
    OriginRewritingNetworkAccess *network = nullptr;
    QStringList relaunched;
    QList<UpdateState> states;
};

} // namespace UpdateTest

// How QCOMPARE shows a state.
inline char *toString(const UpdateState &state)
{
    return QTest::toString(
        QStringLiteral("%1(%2%3%4)")
            .arg(QString::fromLatin1(
                     QMetaEnum::fromType<UpdateState::Kind>().valueToKey(static_cast<int>(state.kind()))),
                 state.version(), state.notes().isEmpty() ? QString() : QStringLiteral(", ") + state.notes(),
                 state.kind() == UpdateState::Kind::error
                     ? state.message() + QStringLiteral(", ") +
                           QString::fromLatin1(QMetaEnum::fromType<UpdateState::Step>().valueToKey(
                               static_cast<int>(state.failedStep())))
                     : state.message()));
}
