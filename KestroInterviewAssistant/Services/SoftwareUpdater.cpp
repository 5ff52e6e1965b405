#include "Services/SoftwareUpdater.h"

#include "Services/UpdateClock.h"
#include "Services/UpdateInstaller.h"
#include "Services/UpdateSignature.h"
#include "Services/UpdateUserDriver.h"
#include "Services/UserDefaults.h"
#include "Utilities/PrivateFiles.h"

#include <QDir>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

Q_LOGGING_CATEGORY(lcUpdates, "kestro.updates")

namespace {

constexpr int transferTimeoutMs = 60000;

bool isHTTPS(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QNetworkRequest requestFor(const QUrl &url, const QString &version)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Kestro Vettora/%1 (Linux)").arg(version));
    // Never from https to http, and no cache: each check asks the server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

// The HTTP status, 0 when there was no answer.
int statusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

SoftwareUpdater::SoftwareUpdater(Environment environment, UpdateUserDriver &userDriver,
                                 UpdaterDelegate &delegate, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_driver(userDriver)
    , m_delegate(delegate)
{
    m_currentVersion = m_environment.bundle.string(BundleKeys::shortVersion).value_or(QString());
    const QString key = m_environment.bundle.string(BundleKeys::updatePublicKey).value_or(QString());
    m_publicKey = UpdateSignature::publicKeyFromBase64(key);
    if (!m_publicKey) {
        qCWarning(lcUpdates).noquote()
            << (key.isEmpty()
                    ? QStringLiteral(
                          "[Updater] This build has no update signing key; every update will be refused")
                    : QStringLiteral(
                          "[Updater] The update signing key is not 32 bytes of Base64; every update "
                          "will be refused"));
    }
    connect(&m_driver, &UpdateUserDriver::choiceMade, this,
            [this](UpdateUserDriver::Choice choice) { onChoice(static_cast<int>(choice)); });
}

SoftwareUpdater::~SoftwareUpdater()
{
    // Nothing that is still under way may answer any more.
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        delete m_reply;
    }
    if (m_partial) {
        m_partial->remove();
    }
    delete m_installer;
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return !m_environment.defaults->contains(automaticChecksKey) ||
           m_environment.defaults->boolValue(automaticChecksKey);
}

std::optional<QDateTime> SoftwareUpdater::lastUpdateCheckDate() const
{
    const std::optional<QString> stored = m_environment.defaults->string(lastCheckKey);
    if (!stored) {
        return std::nullopt;
    }
    const QDateTime time = QDateTime::fromString(*stored, Qt::ISODateWithMs);
    return time.isValid() ? std::optional<QDateTime>(time.toUTC()) : std::nullopt;
}

std::optional<UpdaterError> SoftwareUpdater::start()
{
    if (m_started) {
        return std::nullopt;
    }
    const QString feed = m_delegate.feedURLString(*this);
    if (!isHTTPS(QUrl(feed, QUrl::StrictMode))) {
        m_startError = UpdaterError{UpdaterError::updaterDomain, UpdaterError::feedAddress,
                                    QStringLiteral("The update feed address is not an https address: %1")
                                        .arg(feed.isEmpty() ? QStringLiteral("none") : feed)};
    } else if (!QDir::isAbsolutePath(m_environment.downloadFolder)) {
        m_startError = UpdaterError{UpdaterError::updaterDomain, UpdaterError::download,
                                    QStringLiteral("The update download folder is not an absolute path: %1")
                                        .arg(m_environment.downloadFolder)};
    } else if (!AppVersion::parse(m_currentVersion)) {
        m_startError =
            UpdaterError{UpdaterError::updaterDomain, UpdaterError::unknownVersion,
                         QStringLiteral("The program's version (%1) cannot be compared with updates")
                             .arg(m_currentVersion.isEmpty() ? QStringLiteral("none") : m_currentVersion)};
    }
    if (m_startError) {
        return m_startError;
    }
    m_started = true;
    scheduleNextCheck();
    return std::nullopt;
}

void SoftwareUpdater::checkForUpdates()
{
    beginCheck(true);
}

// Checks.

void SoftwareUpdater::beginCheck(bool userInitiated)
{
    if (!m_started) {
        // An updater that could not start says so again.
        if (m_startError && userInitiated) {
            m_delegate.updaterDidAbortWithError(*this, *m_startError);
        }
        return;
    }
    switch (m_session) {
    case Session::none:
        break;
    case Session::found:
    case Session::ready:
    case Session::checking:
    case Session::downloading:
    case Session::installing:
        if (userInitiated) {
            m_driver.present();
        }
        return;
    }
    m_session = Session::checking;
    recordCheck();
    m_delegate.updaterWillCheckForUpdates(*this);
    const QString feed = m_delegate.feedURLString(*this);
    const QUrl url(feed, QUrl::StrictMode);
    if (!isHTTPS(url)) {
        abort(UpdaterError::feedAddress,
              QStringLiteral("The update feed address is not an https address: %1").arg(feed), false);
        return;
    }
    qCInfo(lcUpdates).noquote() << QStringLiteral("[Updater] Checking %1").arg(url.toString());
    QNetworkRequest request = requestFor(url, m_currentVersion);
    request.setRawHeader("Accept", "application/rss+xml, application/xml;q=0.9, */*;q=0.1");
    m_feedBody.clear();
    m_tooLarge = false;
    m_reply = m_environment.network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        m_feedBody += m_reply->readAll();
        if (m_feedBody.size() > Appcast::maxFeedSize) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &SoftwareUpdater::onFeedFinished);
}

void SoftwareUpdater::onFeedFinished()
{
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_reply.data(), [](QNetworkReply *r) { r->deleteLater(); });
    m_reply.clear();
    if (m_tooLarge) {
        abort(UpdaterError::feedUnavailable,
              QStringLiteral("The update feed is larger than %1 bytes").arg(Appcast::maxFeedSize), false);
        return;
    }
    const int status = statusOf(*reply);
    if (status != 0 && status != 200) {
        abort(UpdaterError::feedUnavailable,
              QStringLiteral("The update server answered %1 for the feed").arg(status), false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status == 0) {
        abort(UpdaterError::feedUnavailable,
              QStringLiteral("The update server could not be reached: %1").arg(reply->errorString()), false);
        return;
    }
    m_feedBody += reply->readAll();
    try {
        offer(Appcast::parse(m_feedBody));
    } catch (const Appcast::Error &error) {
        abort(UpdaterError::feedUnreadable,
              QStringLiteral("The update feed cannot be read: %1").arg(error.reason()), false);
    }
}

void SoftwareUpdater::offer(const Appcast &feed)
{
    const AppVersion current = *AppVersion::parse(m_currentVersion);
    const QString architecture = QSysInfo::currentCpuArchitecture();
    const AppcastItem *best = nullptr;
    std::optional<AppVersion> bestVersion;
    for (const AppcastItem &item : feed.items) {
        if (!item.architecture.isEmpty() && item.architecture != architecture) {
            continue;
        }
        const std::optional<AppVersion> version = AppVersion::parse(item.version);
        if (version && (!bestVersion || *version > *bestVersion)) {
            best = &item;
            bestVersion = version;
        }
    }
    for (const RefusedAppcastItem &refused : feed.refused) {
        qCWarning(lcUpdates).noquote()
            << QStringLiteral("[Updater] Feed item %1 refused: %2")
                   .arg(refused.version.isEmpty() ? QStringLiteral("?") : refused.version, refused.reason);
    }
    if (!bestVersion || *bestVersion <= current) {
        // A newer release that had to be refused is no reason to say that
        // the program is up to date.
        const RefusedAppcastItem *newestRefused = nullptr;
        std::optional<AppVersion> newestRefusedVersion;
        for (const RefusedAppcastItem &refused : feed.refused) {
            const std::optional<AppVersion> version = AppVersion::parse(refused.version);
            if (version && *version > current &&
                (!newestRefusedVersion || *version > *newestRefusedVersion)) {
                newestRefused = &refused;
                newestRefusedVersion = version;
            }
        }
        if (newestRefused) {
            abort(UpdaterError::itemRefused,
                  QStringLiteral("Version %1 was refused: %2")
                      .arg(newestRefused->version, newestRefused->reason),
                  false);
            return;
        }
    }
    if (!bestVersion) {
        abort(UpdaterError::noUpdate,
              QStringLiteral("The update feed offers no release for this system (%1)").arg(architecture),
              false);
        return;
    }
    if (*bestVersion <= current) {
        qCInfo(lcUpdates).noquote() << QStringLiteral("[Updater] Up to date (%1)").arg(m_currentVersion);
        endSession();
        m_delegate.updaterDidNotFindUpdate(*this);
        return;
    }
    qCInfo(lcUpdates).noquote() << QStringLiteral("[Updater] Found version %1").arg(best->version);
    m_item = *best;
    m_session = Session::found;
    m_delegate.updaterDidFindValidUpdate(*this, *m_item);
    m_driver.showUpdateFound(*m_item, m_currentVersion, hasSigningKey());
}

void SoftwareUpdater::onChoice(int choice)
{
    const bool install = choice == static_cast<int>(UpdateUserDriver::Choice::install);
    if (m_session == Session::found) {
        if (install) {
            beginDownload();
        } else {
            endSession();
        }
    } else if (m_session == Session::ready && install) {
        beginInstall();
    }
}

// Download.

void SoftwareUpdater::beginDownload()
{
    const AppcastItem &item = *m_item;
    // Nothing is fetched that could not be checked.
    if (!m_publicKey) {
        abort(UpdaterError::signature,
              QStringLiteral("Update refused: this build has no key to check update signatures with"), true);
        return;
    }
    if (!item.signature) {
        abort(UpdaterError::signature,
              QStringLiteral("Update refused: version %1 carries no signature").arg(item.version), true);
        return;
    }
    discardDownload();
    const QString folder = QDir(m_environment.downloadFolder).filePath(item.version);
    const QString archive =
        QDir(folder).filePath(QStringLiteral("kestro-vettora-%1.tar.gz").arg(item.version));
    m_partial = std::make_unique<QFile>(archive + QStringLiteral(".part"));
    if (!PrivateFiles::makeFolder(folder) || !m_partial->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString reason = m_partial->errorString();
        m_partial.reset();
        abort(UpdaterError::download,
              QStringLiteral("The update cannot be saved in %1: %2").arg(folder, reason), true);
        return;
    }
    m_archive.clear();
    m_received = 0;
    m_tooLarge = false;
    m_writeFailed = false;

    QNetworkRequest request = requestFor(item.url, m_currentVersion);
    m_delegate.updaterWillDownloadUpdate(*this, item, request);
    if (!isHTTPS(request.url())) {
        discardDownload();
        abort(UpdaterError::download, QStringLiteral("The update's address is not an https address"), true);
        return;
    }
    m_session = Session::downloading;
    m_driver.showDownloading();
    qCInfo(lcUpdates).noquote() << QStringLiteral("[Updater] Downloading %1").arg(request.url().toString());
    m_reply = m_environment.network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        bool known = false;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > m_item->length && statusOf(*m_reply) == 200) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { onDownloadData(*m_reply); });
    connect(m_reply, &QNetworkReply::finished, this, &SoftwareUpdater::onDownloadFinished);
}

void SoftwareUpdater::onDownloadData(QNetworkReply &reply)
{
    if (m_tooLarge || m_writeFailed) {
        return;
    }
    const QByteArray data = reply.readAll();
    if (statusOf(reply) != 200) {
        return;
    }
    if (m_received + data.size() > m_item->length) {
        m_tooLarge = true;
        reply.abort();
        return;
    }
    if (m_partial->write(data) != data.size()) {
        m_writeFailed = true;
        reply.abort();
        return;
    }
    m_received += data.size();
}

void SoftwareUpdater::onDownloadFinished()
{
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_reply.data(), [](QNetworkReply *r) { r->deleteLater(); });
    m_reply.clear();
    onDownloadData(*reply);
    const AppcastItem item = *m_item;
    const auto fail = [this](UpdaterError::Code code, const QString &description) {
        discardDownload();
        abort(code, description, true);
    };
    if (m_tooLarge) {
        fail(UpdaterError::download,
             QStringLiteral("The download of version %1 is larger than the feed says (%2 bytes); "
                            "it was refused and deleted")
                 .arg(item.version)
                 .arg(item.length));
        return;
    }
    if (m_writeFailed || !m_partial->flush()) {
        fail(UpdaterError::download, QStringLiteral("The update cannot be saved in %1: %2")
                                         .arg(m_environment.downloadFolder, m_partial->errorString()));
        return;
    }
    const int status = statusOf(*reply);
    if (status != 0 && status != 200) {
        fail(UpdaterError::download,
             QStringLiteral("The update server answered %1 for the download").arg(status));
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status == 0) {
        fail(UpdaterError::download,
             QStringLiteral("The update could not be downloaded: %1").arg(reply->errorString()));
        return;
    }
    if (m_received != item.length) {
        fail(UpdaterError::download,
             QStringLiteral(
                 "The download of version %1 is shorter than the feed says (%2 of %3 bytes); it was deleted")
                 .arg(item.version)
                 .arg(m_received)
                 .arg(item.length));
        return;
    }
    m_partial->close();
    if (!UpdateSignature::verifyFile(*m_publicKey, *item.signature, m_partial->fileName())) {
        fail(UpdaterError::signature,
             QStringLiteral(
                 "The signature of version %1 does not match its download; the download was deleted")
                 .arg(item.version));
        return;
    }
    const QString archive = m_partial->fileName().chopped(QStringLiteral(".part").size());
    QFile::remove(archive);
    if (!m_partial->rename(archive)) {
        fail(UpdaterError::download,
             QStringLiteral("The update cannot be saved as %1: %2").arg(archive, m_partial->errorString()));
        return;
    }
    m_partial.reset();
    m_archive = archive;
    m_session = Session::ready;
    qCInfo(lcUpdates).noquote()
        << QStringLiteral("[Updater] Version %1 downloaded and verified: %2").arg(item.version, archive);
    m_delegate.updaterDidDownloadUpdate(*this, item);
    m_driver.showReadyToInstall();
}

// Installation.

void SoftwareUpdater::beginInstall()
{
    m_session = Session::installing;
    m_driver.showInstalling();
    const AppcastItem item = *m_item;
    // The file may have been changed since it was checked.
    if (!m_publicKey || !item.signature ||
        !UpdateSignature::verifyFile(*m_publicKey, *item.signature, m_archive)) {
        discardDownload();
        abort(UpdaterError::signature,
              QStringLiteral("The downloaded update no longer matches its signature; it was deleted"), true);
        return;
    }
    m_installer = new UpdateInstaller(m_archive, m_environment.programFolder, item.version, this);
    connect(m_installer, &UpdateInstaller::finished, this, [this](const UpdateInstaller::Outcome &outcome) {
        m_installer->deleteLater();
        onInstalled(static_cast<int>(outcome.kind), outcome.message, outcome.executable);
    });
    m_installer->start();
}

void SoftwareUpdater::onInstalled(int kind, const QString &message, const QString &executable)
{
    using Kind = UpdateInstaller::Outcome::Kind;
    switch (static_cast<Kind>(kind)) {
    case Kind::installed: {
        qCInfo(lcUpdates).noquote()
            << QStringLiteral("[Updater] Version %1 installed; starting %2").arg(m_item->version, executable);
        m_archive.clear();
        removeDownloads();
        if (m_environment.relaunch) {
            m_environment.relaunch(executable);
        }
        return;
    }
    case Kind::notInstalled:
    case Kind::cannotWrite: {
        // The user may still install the verified archive by hand.
        const QString archive = m_archive;
        const QString description =
            QStringLiteral("%1; the verified update was saved at %2").arg(message, archive);
        qCWarning(lcUpdates).noquote() << QStringLiteral("[Updater] ") + description;
        m_archive.clear();
        endSession();
        m_driver.showSaved(message, archive);
        m_delegate.updaterDidAbortWithError(
            *this, UpdaterError{UpdaterError::updaterDomain, UpdaterError::install, description});
        return;
    }
    case Kind::failed:
        break;
    }
    discardDownload();
    abort(UpdaterError::install,
          QStringLiteral("The update could not be installed: %1. Nothing was changed").arg(message), true);
}

// Cycle.

void SoftwareUpdater::abort(UpdaterError::Code code, const QString &description, bool inDialog)
{
    qCWarning(lcUpdates).noquote() << QStringLiteral("[Updater] ") + description;
    endSession();
    if (inDialog) {
        m_driver.showFailed(description);
    }
    m_delegate.updaterDidAbortWithError(*this, UpdaterError{UpdaterError::updaterDomain, code, description});
}

void SoftwareUpdater::endSession()
{
    m_session = Session::none;
    m_item.reset();
}

void SoftwareUpdater::removeDownloads()
{
    // Only ever the download folder itself, never a folder it might stand
    // for by mistake.
    if (QDir::isAbsolutePath(m_environment.downloadFolder) &&
        QDir(m_environment.downloadFolder) != QDir::root()) {
        QDir(m_environment.downloadFolder).removeRecursively();
    }
}

void SoftwareUpdater::discardDownload()
{
    if (m_partial) {
        m_partial->close();
        m_partial->remove();
        m_partial.reset();
    }
    if (!m_archive.isEmpty()) {
        QFile::remove(m_archive);
        m_archive.clear();
    }
    removeDownloads();
}

// Automatic checks.

void SoftwareUpdater::recordCheck()
{
    m_environment.defaults->set(lastCheckKey, m_environment.clock->now().toUTC().toString(Qt::ISODateWithMs));
    scheduleNextCheck();
}

void SoftwareUpdater::scheduleNextCheck()
{
    cancelSchedule();
    if (!automaticallyChecksForUpdates()) {
        return;
    }
    const QDateTime now = m_environment.clock->now().toUTC();
    std::optional<QDateTime> last = lastUpdateCheckDate();
    // Before the first check, the count starts at the first start; a clock
    // set back starts it again now.
    if (!last || *last > now) {
        last = now;
        m_environment.defaults->set(lastCheckKey, now.toString(Qt::ISODateWithMs));
    }
    scheduleAt(last->addSecs(m_interval.count()));
}

void SoftwareUpdater::cancelSchedule()
{
    ++m_scheduleGeneration;
    // What waits for the old time goes with its context; later, since the
    // job being run may be one of its own.
    if (m_scheduleContext) {
        m_scheduleContext->deleteLater();
        m_scheduleContext.clear();
    }
}

void SoftwareUpdater::scheduleAt(const QDateTime &when)
{
    cancelSchedule();
    const quint64 generation = m_scheduleGeneration;
    m_scheduleContext = new QObject(this);
    const QPointer<SoftwareUpdater> self = this;
    m_environment.clock->runAt(when, m_scheduleContext, [self, generation] {
        if (self && self->m_scheduleGeneration == generation) {
            self->automaticCheck();
        }
    });
}

void SoftwareUpdater::automaticCheck()
{
    if (m_session != Session::none) {
        // An update under way: the next automatic check comes an interval later.
        scheduleAt(m_environment.clock->now().toUTC().addSecs(m_interval.count()));
        return;
    }
    beginCheck(false);
}
