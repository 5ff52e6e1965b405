#include "Utilities/ArchiveUnpacker.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr qint64 mebibyte = 1024 * 1024;
// As many links as the system follows in one path before it gives up.
constexpr int maxLinksFollowed = 40;

// A descriptor closed at the end of its scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

enum class PathKind { inside, absolute, climbs };

// The steps of a path in the archive, without its empty and "." steps.
PathKind stepsOf(const QByteArray &path, QList<QByteArray> &steps)
{
    steps.clear();
    if (path.startsWith('/')) {
        return PathKind::absolute;
    }
    for (const QByteArray &step : path.split('/')) {
        if (step == "..") {
            return PathKind::climbs;
        }
        if (!step.isEmpty() && step != ".") {
            steps.append(step);
        }
    }
    return PathKind::inside;
}

QByteArray joined(const QList<QByteArray> &steps, qsizetype count)
{
    QByteArray path;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0) {
            path += '/';
        }
        path += steps.at(i);
    }
    return path;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isLink(int folder, const QByteArray &name)
{
    struct stat info
    {};
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The entry's path, or a link's target, as the archive holds it: in the
// system's encoding where it converts, else as UTF-8.
QByteArray pathOf(const char *native, const char *utf8)
{
    if (native != nullptr) {
        return QByteArray(native);
    }
    return utf8 != nullptr ? QByteArray(utf8) : QByteArray();
}

bool writeAll(int fd, const char *data, size_t size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

} // namespace

ArchiveUnpacker::ArchiveUnpacker(const QString &folder, qint64 limit)
    : m_limit(limit)
{
    m_root = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_root < 0) {
        fail(QStringLiteral("%1 cannot be opened: %2").arg(folder, systemError(errno)));
        return;
    }
    m_archive = archive_read_new();
    // Tar alone, gzip-compressed or not: no other reader is reachable.
    archive_read_support_filter_gzip(m_archive);
    archive_read_support_format_tar(m_archive);
}

ArchiveUnpacker::~ArchiveUnpacker()
{
    if (m_file >= 0) {
        ::close(m_file);
    }
    if (m_archive != nullptr) {
        archive_read_free(m_archive);
    }
    if (m_root >= 0) {
        ::close(m_root);
    }
}

bool ArchiveUnpacker::openFile(const QString &path)
{
    if (m_ended) {
        return false;
    }
    return opened(archive_read_open_filename(m_archive, QFile::encodeName(path).constData(), 64 * 1024));
}

bool ArchiveUnpacker::openMemory(const QByteArray &bytes)
{
    if (m_ended) {
        return false;
    }
    return opened(archive_read_open_memory(m_archive, bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool ArchiveUnpacker::opened(int result)
{
    if (result != ARCHIVE_OK) {
        fail(QStringLiteral("the archive cannot be read (%1)").arg(readError()));
        return false;
    }
    return true;
}

ArchiveUnpacker::Status ArchiveUnpacker::step(std::chrono::milliseconds budget)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    Status status = Status::more;
    do {
        status = advance();
    } while (status == Status::more && std::chrono::steady_clock::now() < deadline);
    return status;
}

ArchiveUnpacker::Status ArchiveUnpacker::run()
{
    Status status = Status::more;
    while (status == Status::more) {
        status = advance();
    }
    return status;
}

ArchiveUnpacker::Status ArchiveUnpacker::advance()
{
    if (m_ended) {
        return *m_ended;
    }
    return m_file >= 0 ? readBlock() : readHeader();
}

ArchiveUnpacker::Status ArchiveUnpacker::fail(const QString &problem)
{
    m_problem = problem;
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    m_ended = Status::failed;
    return Status::failed;
}

QString ArchiveUnpacker::readError() const
{
    const char *error = m_archive != nullptr ? archive_error_string(m_archive) : nullptr;
    return error != nullptr ? QString::fromLocal8Bit(error) : QStringLiteral("no reason given");
}

bool ArchiveUnpacker::charge(qint64 bytes)
{
    if (bytes > m_limit - m_charged) {
        return false;
    }
    m_charged += bytes;
    m_entryCharged += bytes;
    return true;
}

ArchiveUnpacker::Status ArchiveUnpacker::failWriting(int error)
{
    return fail(QStringLiteral("%1 cannot be written: %2").arg(m_entry, systemError(error)));
}

ArchiveUnpacker::Walk ArchiveUnpacker::walkTo(const QList<QByteArray> &steps, bool create) const
{
    Walk walk;
    int current = m_root;
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        const char *step = steps.at(i).constData();
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current, step, flags);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current, step, 0755) == 0 || errno == EEXIST) {
                next = ::openat(current, step, flags);
            }
        }
        if (next < 0) {
            walk.error = errno;
            walk.blocked = joined(steps, i + 1);
            walk.throughLink = isLink(current, steps.at(i));
            if (current != m_root) {
                ::close(current);
            }
            return walk;
        }
        if (current != m_root) {
            ::close(current);
        }
        current = next;
    }
    walk.folder = current != m_root ? current : ::fcntl(m_root, F_DUPFD_CLOEXEC, 0);
    if (walk.folder < 0) {
        walk.error = errno;
    }
    return walk;
}

ArchiveUnpacker::Status ArchiveUnpacker::readHeader()
{
    archive_entry *entry = nullptr;
    const int result = archive_read_next_header(m_archive, &entry);
    if (result == ARCHIVE_EOF) {
        return checkLinks();
    }
    if (result < ARCHIVE_WARN) {
        return fail(
            m_entry.isEmpty()
                ? QStringLiteral("the archive cannot be read (%1)").arg(readError())
                : QStringLiteral("the archive cannot be read after %1 (%2)").arg(m_entry, readError()));
    }
    const QByteArray path = pathOf(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry));
    m_entry = QFile::decodeName(path);
    m_entryCharged = 0;
    m_entryEnd = 0;
    if (path.isEmpty()) {
        return fail(QStringLiteral("the archive holds a member without a name"));
    }
    QList<QByteArray> steps;
    switch (stepsOf(path, steps)) {
    case PathKind::absolute:
        return fail(QStringLiteral("the archive holds a member with an absolute name (%1)").arg(m_entry));
    case PathKind::climbs:
        return fail(
            QStringLiteral("the archive holds a member that leads out of its folder (%1)").arg(m_entry));
    case PathKind::inside:
        break;
    }
    const qint64 declared = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : 0;
    if (declared < 0) {
        return fail(QStringLiteral("the archive cannot be read at %1 (its size is negative)").arg(m_entry));
    }
    if (!charge(declared)) {
        return fail(QStringLiteral("it unpacks to more than %1 MiB, far more than the program needs (%2)")
                        .arg(m_limit / mebibyte)
                        .arg(m_entry));
    }
    const QByteArray hardLink = pathOf(archive_entry_hardlink(entry), archive_entry_hardlink_utf8(entry));
    const mode_t type = archive_entry_filetype(entry);
    if (steps.isEmpty()) {
        // "." or "./": the folder itself, which exists.
        if (type == AE_IFDIR && hardLink.isEmpty()) {
            return Status::more;
        }
        return fail(
            QStringLiteral("the archive holds a member in the place of its own folder (%1)").arg(m_entry));
    }
    if (hardLink.isEmpty() && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
        return fail(QStringLiteral("%1 is neither a file, a folder nor a link").arg(m_entry));
    }
    const Walk walk = walkTo(steps, true);
    if (walk.folder < 0) {
        if (walk.throughLink) {
            return fail(QStringLiteral("the archive writes %1 through the link %2")
                            .arg(m_entry, QFile::decodeName(walk.blocked)));
        }
        if (walk.error == ENOTDIR) {
            return fail(QStringLiteral("the archive writes %1 into %2, which is not a folder")
                            .arg(m_entry, QFile::decodeName(walk.blocked)));
        }
        return failWriting(walk.error);
    }
    const Descriptor folder(walk.folder);
    const QByteArray &leaf = steps.last();
    if (!hardLink.isEmpty()) {
        return makeHardLink(folder.get(), leaf, hardLink);
    }
    switch (type) {
    case AE_IFREG:
        return makeFile(folder.get(), leaf, archive_entry_perm(entry));
    case AE_IFDIR:
        return makeFolder(folder.get(), leaf);
    default:
        return makeLink(folder.get(), steps,
                        pathOf(archive_entry_symlink(entry), archive_entry_symlink_utf8(entry)));
    }
}

ArchiveUnpacker::Status ArchiveUnpacker::makeFile(int folder, const QByteArray &leaf, unsigned permissions)
{
    const mode_t mode = (permissions & 0111) != 0 ? 0755 : 0644;
    m_file = ::openat(folder, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (m_file < 0) {
        return errno == EEXIST ? fail(QStringLiteral("the archive holds %1 twice").arg(m_entry))
                               : failWriting(errno);
    }
    return Status::more;
}

ArchiveUnpacker::Status ArchiveUnpacker::makeFolder(int folder, const QByteArray &leaf)
{
    if (::mkdirat(folder, leaf.constData(), 0755) == 0) {
        return Status::more;
    }
    const int error = errno;
    struct stat info
    {};
    // A folder made for what lies in it before it came, or listed again.
    if (error == EEXIST && ::fstatat(folder, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
        return Status::more;
    }
    return error == EEXIST ? fail(QStringLiteral("the archive holds %1 twice").arg(m_entry))
                           : failWriting(error);
}

ArchiveUnpacker::Status ArchiveUnpacker::makeLink(int folder, const QList<QByteArray> &steps,
                                                  const QByteArray &target)
{
    if (target.isEmpty()) {
        return fail(QStringLiteral("the link %1 leads nowhere").arg(m_entry));
    }
    if (target.startsWith('/')) {
        return fail(QStringLiteral("the link %1 leads out of the update (%2)")
                        .arg(m_entry, QFile::decodeName(target)));
    }
    if (::symlinkat(target.constData(), folder, steps.last().constData()) != 0) {
        return errno == EEXIST ? fail(QStringLiteral("the archive holds %1 twice").arg(m_entry))
                               : failWriting(errno);
    }
    // Where it leads is checked once every link is in place: a later link
    // may change that.
    const QByteArray path = joined(steps, steps.size());
    m_links.insert(path, target);
    m_linkPaths.append(path);
    return Status::more;
}

ArchiveUnpacker::Status ArchiveUnpacker::makeHardLink(int folder, const QByteArray &leaf,
                                                      const QByteArray &target)
{
    const QString targetName = QFile::decodeName(target);
    QList<QByteArray> steps;
    if (stepsOf(target, steps) != PathKind::inside || steps.isEmpty()) {
        return fail(QStringLiteral("the archive holds a hard link that leads out of its folder (%1 to %2)")
                        .arg(m_entry, targetName));
    }
    const Walk walk = walkTo(steps, false);
    if (walk.folder < 0 && walk.throughLink) {
        return fail(QStringLiteral("the hard link %1 leads to %2 through the link %3")
                        .arg(m_entry, targetName, QFile::decodeName(walk.blocked)));
    }
    const Descriptor from(walk.folder);
    struct stat info
    {};
    if (!from.valid() || ::fstatat(from.get(), steps.last().constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(QStringLiteral("the hard link %1 leads to %2, which the archive does not hold before it")
                        .arg(m_entry, targetName));
    }
    // A hard link to a symbolic link would be a link of its own, elsewhere.
    if (!S_ISREG(info.st_mode)) {
        return fail(
            QStringLiteral("the hard link %1 leads to %2, which is not a file").arg(m_entry, targetName));
    }
    if (::linkat(from.get(), steps.last().constData(), folder, leaf.constData(), 0) != 0) {
        return errno == EEXIST ? fail(QStringLiteral("the archive holds %1 twice").arg(m_entry))
                               : failWriting(errno);
    }
    return Status::more;
}

ArchiveUnpacker::Status ArchiveUnpacker::readBlock()
{
    const void *data = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int result = archive_read_data_block(m_archive, &data, &size, &offset);
    if (result == ARCHIVE_EOF) {
        // What a sparse file holds after its last block is a hole too.
        if (m_entryEnd < m_entryCharged && ::ftruncate(m_file, static_cast<off_t>(m_entryCharged)) != 0) {
            return failWriting(errno);
        }
        const int file = m_file;
        m_file = -1;
        if (::close(file) != 0) {
            return failWriting(errno);
        }
        return Status::more;
    }
    if (result < ARCHIVE_WARN) {
        return fail(QStringLiteral("the archive cannot be read at %1 (%2)").arg(m_entry, readError()));
    }
    if (offset < 0) {
        return fail(
            QStringLiteral("the archive cannot be read at %1 (a block lies before its start)").arg(m_entry));
    }
    // An entry may hold more than it declares (a sparse map that says
    // otherwise): what is written counts, holes included.
    if (offset > m_limit || static_cast<qint64>(size) > m_limit - offset ||
        (offset + static_cast<qint64>(size) > m_entryCharged &&
         !charge(offset + static_cast<qint64>(size) - m_entryCharged))) {
        return fail(QStringLiteral("it unpacks to more than %1 MiB, far more than the program needs (%2)")
                        .arg(m_limit / mebibyte)
                        .arg(m_entry));
    }
    if (size == 0) {
        return Status::more;
    }
    if (!writeAll(m_file, static_cast<const char *>(data), size, offset)) {
        return failWriting(errno);
    }
    m_entryEnd = std::max(m_entryEnd, offset + static_cast<qint64>(size));
    return Status::more;
}

ArchiveUnpacker::Status ArchiveUnpacker::checkLinks()
{
    // Each link is followed as the system would: step by step from the
    // folder that holds it, a link on the way replaced by its target, and
    // ".." after a link taken from where that link led. What was never
    // unpacked counts as a folder, so that nothing made later could open
    // a way out.
    for (const QByteArray &path : std::as_const(m_linkPaths)) {
        const QString name = QFile::decodeName(path);
        const QString target = QFile::decodeName(m_links.value(path));
        QList<QByteArray> at = path.split('/');
        at.removeLast();
        // The steps still to take, the next one last.
        QList<QByteArray> pending = m_links.value(path).split('/');
        std::reverse(pending.begin(), pending.end());
        int followed = 0;
        while (!pending.isEmpty()) {
            const QByteArray step = pending.takeLast();
            if (step.isEmpty() || step == ".") {
                continue;
            }
            if (step == "..") {
                if (at.isEmpty()) {
                    return fail(QStringLiteral("the link %1 leads out of the update (%2)").arg(name, target));
                }
                at.removeLast();
                continue;
            }
            at.append(step);
            const auto link = m_links.constFind(joined(at, at.size()));
            if (link == m_links.cend()) {
                continue;
            }
            if (++followed > maxLinksFollowed) {
                return fail(QStringLiteral("the link %1 leads round in circles (%2)").arg(name, target));
            }
            at.removeLast();
            QList<QByteArray> next = link->split('/');
            std::reverse(next.begin(), next.end());
            pending += next;
        }
    }
    m_ended = Status::done;
    return Status::done;
}
