#include "Services/UpdateInstaller.h"

#include "Models/Appcast.h"
#include "Services/BundleInfo.h"
#include "Utilities/TarListing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcUpdates)

namespace {

std::optional<struct stat> statOf(const QString &path)
{
    struct stat info
    {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

bool isRegularFile(const QString &path)
{
    const std::optional<struct stat> info = statOf(path);
    return info && S_ISREG(info->st_mode);
}

bool isExecutableFile(const QString &path)
{
    const std::optional<struct stat> info = statOf(path);
    return info && S_ISREG(info->st_mode) && (info->st_mode & S_IXUSR) != 0;
}

bool mayWrite(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

UpdateInstaller::UpdateInstaller(QString archive, QString programFolder, QString expectedVersion,
                                 QObject *parent)
    : QObject(parent)
    , m_archive(std::move(archive))
    , m_programFolder(QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath()))
    , m_expectedVersion(std::move(expectedVersion))
{}

UpdateInstaller::~UpdateInstaller()
{
    if (m_tar && m_tar->state() != QProcess::NotRunning) {
        QObject::disconnect(m_tar.get(), nullptr, this, nullptr);
        m_tar->kill();
        m_tar->waitForFinished(3000);
    }
}

std::optional<UpdateInstaller::Outcome> UpdateInstaller::checkReplaceable(const QString &programFolder)
{
    const QString folder = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
    const QFileInfo info(folder);
    const std::optional<struct stat> folderStat = statOf(folder);
    if (info.fileName() != folderName || !folderStat || !S_ISDIR(folderStat->st_mode) ||
        !isExecutableFile(folder + QLatin1Char('/') + executableName) ||
        !isRegularFile(folder + QLatin1Char('/') + infoFileName)) {
        return Outcome{
            Outcome::Kind::notInstalled,
            QStringLiteral("This copy of Kestro Vettora does not run from an installed program folder (%1)")
                .arg(folder),
            {}};
    }
    // The exchange needs the folder that holds it; removing the old files
    // needs the folder itself.
    for (const QString &needed : {info.absolutePath(), folder}) {
        if (!mayWrite(needed)) {
            return Outcome{Outcome::Kind::cannotWrite,
                           QStringLiteral("Kestro Vettora may not write to %1").arg(needed),
                           {}};
        }
    }
    return std::nullopt;
}

qint64 UpdateInstaller::unpackedLimit(qint64 archiveSize)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    return std::clamp<qint64>(20 * archiveSize, 64 * mebibyte, 2048 * mebibyte);
}

void UpdateInstaller::start()
{
    if (std::optional<Outcome> problem = checkReplaceable(m_programFolder)) {
        finish(std::move(*problem));
        return;
    }
    const QString parent = QFileInfo(m_programFolder).absolutePath();
    m_staging = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/.kestro-vettora-update-XXXXXX"));
    if (!m_staging->isValid()) {
        fail(QStringLiteral("no folder could be made beside the program: %1").arg(m_staging->errorString()));
        return;
    }
    m_limit = unpackedLimit(QFileInfo(m_archive).size());
    m_unpackedSize = 0;
    m_listing.clear();
    // Names and link targets as the archive holds them: without
    // --absolute-names tar would list them with what leads out cut off.
    runTar({QStringLiteral("--list"), QStringLiteral("--verbose"), QStringLiteral("--full-time"),
            QStringLiteral("--numeric-owner"), QStringLiteral("--absolute-names"), QStringLiteral("--gzip"),
            QStringLiteral("--quoting-style=escape"), QStringLiteral("--file"), m_archive},
           &UpdateInstaller::onListed);
    if (m_tar) {
        // Read as it comes, so that a member of absurd size stops the
        // listing at its header, before its content is read through.
        connect(m_tar.get(), &QProcess::readyReadStandardOutput, this, [this] { readListing(false); });
    }
}

void UpdateInstaller::runTar(const QStringList &arguments, void (UpdateInstaller::*next)())
{
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (tar.isEmpty()) {
        fail(QStringLiteral("this system has no tar program to unpack it with"));
        return;
    }
    m_tar = std::make_unique<QProcess>();
    m_tar->setProgram(tar);
    m_tar->setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    m_tar->setProcessEnvironment(environment);
    m_tar->setStandardInputFile(QProcess::nullDevice());
    connect(m_tar.get(), &QProcess::finished, this, [this, next] {
        if (!m_finished) {
            (this->*next)();
        }
    });
    connect(m_tar.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(QStringLiteral("tar could not be started: %1").arg(m_tar->errorString()));
        }
    });
    m_tar->start();
}

QString UpdateInstaller::tarFailure() const
{
    if (m_tar->exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("tar stopped unexpectedly");
    }
    QStringList lines =
        QString::fromLocal8Bit(m_tar->readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // What tar only remarks on is not why it failed.
    lines.removeIf([](const QString &line) { return line.contains(QLatin1String("Removing leading")); });
    return lines.isEmpty() ? QStringLiteral("tar ended with status %1").arg(m_tar->exitCode())
                           : lines.first();
}

std::optional<QString> UpdateInstaller::problemWithListed(const QString &line)
{
    const std::optional<TarListingEntry> entry = TarListing::parseLine(line);
    if (!entry) {
        return QStringLiteral("the archive lists a member that cannot be read (%1)").arg(line);
    }
    const auto leadsOut = [](const QString &path) {
        return path.startsWith(QLatin1Char('/')) ||
               path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    };
    if (entry->name.startsWith(QLatin1Char('/'))) {
        return QStringLiteral("the archive holds a member with an absolute name (%1)").arg(entry->name);
    }
    if (leadsOut(entry->name)) {
        return QStringLiteral("the archive holds a member that leads out of its folder (%1)")
            .arg(entry->name);
    }
    // Where a symbolic link leads is checked once it is unpacked; a hard
    // link's target would be cut to fit by tar, and fail as a riddle.
    if (entry->type == QLatin1Char('h') && leadsOut(entry->linkTarget)) {
        return QStringLiteral("the archive holds a hard link that leads out of its folder (%1 to %2)")
            .arg(entry->name, entry->linkTarget);
    }
    if (entry->size > m_limit - m_unpackedSize) {
        return QStringLiteral("it unpacks to more than %1 MiB, far more than the program needs")
            .arg(m_limit / (1024 * 1024));
    }
    m_unpackedSize += entry->size;
    return std::nullopt;
}

void UpdateInstaller::readListing(bool finished)
{
    m_listing += m_tar->readAllStandardOutput();
    qsizetype end = 0;
    while (!m_finished) {
        qsizetype newline = m_listing.indexOf('\n', end);
        if (newline < 0) {
            if (!finished || end >= m_listing.size()) {
                break;
            }
            newline = m_listing.size();
        }
        const QString line = QString::fromUtf8(m_listing.mid(end, newline - end));
        end = newline + 1;
        if (line.isEmpty()) {
            continue;
        }
        if (const std::optional<QString> problem = problemWithListed(line)) {
            QObject::disconnect(m_tar.get(), nullptr, this, nullptr);
            m_tar->kill();
            m_tar->waitForFinished(3000);
            fail(*problem);
            return;
        }
    }
    m_listing.remove(0, std::min(end, m_listing.size()));
}

void UpdateInstaller::onListed()
{
    if (m_tar->exitStatus() != QProcess::NormalExit || m_tar->exitCode() != 0) {
        fail(QStringLiteral("the archive cannot be read (%1)").arg(tarFailure()));
        return;
    }
    readListing(true);
    if (m_finished) {
        return;
    }
    runTar({QStringLiteral("--extract"), QStringLiteral("--gzip"), QStringLiteral("--file"), m_archive,
            QStringLiteral("--directory"), m_staging->path(), QStringLiteral("--no-same-owner"),
            QStringLiteral("--no-same-permissions"), QStringLiteral("--keep-old-files")},
           &UpdateInstaller::onUnpacked);
}

void UpdateInstaller::onUnpacked()
{
    if (m_tar->exitStatus() != QProcess::NormalExit || m_tar->exitCode() != 0) {
        fail(QStringLiteral("the archive cannot be unpacked (%1)").arg(tarFailure()));
        return;
    }
    if (const std::optional<QString> problem = problemWithUnpacked()) {
        fail(*problem);
        return;
    }
    // A temporary folder is the owner's alone; the program's folder is
    // usually readable by all.
    QFile::setPermissions(m_staging->path(), QFileInfo(m_programFolder).permissions());
    if (const std::optional<QString> problem = swap()) {
        fail(*problem);
        return;
    }
    finish(Outcome{Outcome::Kind::installed, {}, m_programFolder + QLatin1Char('/') + executableName});
}

std::optional<QString> UpdateInstaller::problemWithUnpacked() const
{
    const QString root = m_staging->path();
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString name = path.mid(root.size() + 1);
        const std::optional<struct stat> info = statOf(path);
        if (!info) {
            return QStringLiteral("%1 cannot be examined").arg(name);
        }
        if (S_ISLNK(info->st_mode)) {
            const QByteArray encoded = QFile::encodeName(path);
            QByteArray target(4096, '\0');
            const ssize_t length =
                ::readlink(encoded.constData(), target.data(), static_cast<size_t>(target.size()));
            if (length <= 0 || length >= target.size()) {
                return QStringLiteral("the link %1 cannot be read").arg(name);
            }
            target.truncate(length);
            const QString text = QFile::decodeName(target);
            const QString resolved =
                QDir::cleanPath(QFileInfo(path).absolutePath() + QLatin1Char('/') + text);
            if (text.startsWith(QLatin1Char('/')) || !resolved.startsWith(root + QLatin1Char('/'))) {
                return QStringLiteral("the link %1 leads out of the update (%2)").arg(name, text);
            }
        } else if (!S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode)) {
            return QStringLiteral("%1 is neither a file, a folder nor a link").arg(name);
        }
    }
    if (!isExecutableFile(root + QLatin1Char('/') + executableName)) {
        return QStringLiteral("it holds no program %1").arg(executableName);
    }
    const QString infoFile = root + QLatin1Char('/') + infoFileName;
    const std::optional<QString> found = isRegularFile(infoFile)
                                             ? BundleInfo::fromFile(infoFile).string(BundleKeys::shortVersion)
                                             : std::nullopt;
    const std::optional<AppVersion> unpacked = found ? AppVersion::parse(*found) : std::nullopt;
    const std::optional<AppVersion> expected = AppVersion::parse(m_expectedVersion);
    if (!unpacked || !expected || *unpacked != *expected) {
        // A signed archive of another release must not pass for this one.
        return QStringLiteral("it holds version %1, not %2")
            .arg(found.value_or(QStringLiteral("?")), m_expectedVersion);
    }
    return std::nullopt;
}

std::optional<QString> UpdateInstaller::swap()
{
    const QByteArray staged = QFile::encodeName(m_staging->path());
    const QByteArray program = QFile::encodeName(m_programFolder);
    if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, program.constData(), RENAME_EXCHANGE) == 0) {
        // The temporary folder now holds the old program.
        if (!m_staging->remove()) {
            qCWarning(lcUpdates).noquote()
                << QStringLiteral("[Updater] The old program could not be removed from %1")
                       .arg(m_staging->path());
        }
        return std::nullopt;
    }
    const int exchangeError = errno;
    if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP) {
        return QStringLiteral("the new program could not take the old one's place: %1")
            .arg(systemError(exchangeError));
    }
    // A file system without exchanging renames: two renames, the first one
    // undone when the second fails.
    const QString old = QFileInfo(m_programFolder).absolutePath() + QStringLiteral("/.kestro-vettora-old-") +
                        QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray oldPath = QFile::encodeName(old);
    if (::rename(program.constData(), oldPath.constData()) != 0) {
        return QStringLiteral("the old program could not be moved aside: %1").arg(systemError(errno));
    }
    if (::rename(staged.constData(), program.constData()) != 0) {
        const int error = errno;
        if (::rename(oldPath.constData(), program.constData()) != 0) {
            qCCritical(lcUpdates).noquote()
                << QStringLiteral("[Updater] The old program could not be put back from %1").arg(old);
        }
        return QStringLiteral("the new program could not take the old one's place: %1")
            .arg(systemError(error));
    }
    m_staging->setAutoRemove(false);
    if (!QDir(old).removeRecursively()) {
        qCWarning(lcUpdates).noquote()
            << QStringLiteral("[Updater] The old program could not be removed from %1").arg(old);
    }
    return std::nullopt;
}

void UpdateInstaller::fail(const QString &message)
{
    finish(Outcome{Outcome::Kind::failed, message, {}});
}

void UpdateInstaller::finish(Outcome outcome)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    if (outcome.kind != Outcome::Kind::installed) {
        // Nothing of a failed installation stays beside the program.
        m_staging.reset();
    }
    QTimer::singleShot(0, this, [this, outcome = std::move(outcome)] { Q_EMIT finished(outcome); });
}
