#include "Utilities/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

bool makeMissing(const QString &folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat info
    {};
    if (::stat(QFile::encodeName(clean).constData(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makeMissing(parent)) {
        return false;
    }
    return ::mkdir(QFile::encodeName(clean).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

bool makeFolder(const QString &path)
{
    if (!makeMissing(path)) {
        return false;
    }
    restrict(path);
    return true;
}

bool makeParentFolders(const QString &path)
{
    return makeMissing(QFileInfo(path).absolutePath());
}

void restrict(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info
    {};
    // Never through a link: its target may be anything.
    if (::lstat(encoded.constData(), &info) != 0 || S_ISLNK(info.st_mode) || (info.st_mode & 0077) == 0) {
        return;
    }
    ::chmod(encoded.constData(), info.st_mode & 07700);
}

void prepareFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    restrict(path);
}

} // namespace PrivateFiles
