#include "Services/UpdateInstaller.h"

#include "Models/Appcast.h"
#include "Services/BundleInfo.h"
#include "Utilities/ArchiveUnpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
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

UpdateInstaller::~UpdateInstaller() = default;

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
    m_unpacker =
        std::make_unique<ArchiveUnpacker>(m_staging->path(), unpackedLimit(QFileInfo(m_archive).size()));
    if (!m_unpacker->openFile(m_archive)) {
        fail(m_unpacker->problem());
        return;
    }
    unpackSome();
}

void UpdateInstaller::unpackSome()
{
    if (m_finished) {
        return;
    }
    // Slices short enough that the windows stay responsive meanwhile.
    switch (m_unpacker->step(std::chrono::milliseconds(10))) {
    case ArchiveUnpacker::Status::more:
        QTimer::singleShot(0, this, &UpdateInstaller::unpackSome);
        return;
    case ArchiveUnpacker::Status::failed:
        fail(m_unpacker->problem());
        return;
    case ArchiveUnpacker::Status::done:
        m_unpacker.reset();
        onUnpacked();
        return;
    }
}

void UpdateInstaller::onUnpacked()
{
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
    m_unpacker.reset();
    if (outcome.kind != Outcome::Kind::installed) {
        // Nothing of a failed installation stays beside the program.
        m_staging.reset();
    }
    QTimer::singleShot(0, this, [this, outcome = std::move(outcome)] { Q_EMIT finished(outcome); });
}
