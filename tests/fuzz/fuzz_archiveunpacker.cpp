// The reader of update archives, over any bytes read from memory into a
// fresh folder (the bytes as they are, and gzip-compressed): it never
// crashes, writes nothing beside the folder, never counts more than its
// bound and never leaves more than it counted; whether it ends done or
// refused, the folder holds only files (0755 or 0644), folders and links, and
// when it is done no link leads out of the folder, as the system itself
// resolves it.
#include "Utilities/ArchiveUnpacker.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr qint64 bound = 256 * 1024;

// A folder of the run's own, removed when it ends; each input is unpacked
// into its "t".
QString &parent()
{
    static QString path;
    return path;
}

QByteArray gzipped(const QByteArray &bytes)
{
    z_stream stream{};
    QByteArray out(static_cast<qsizetype>(compressBound(static_cast<uLong>(bytes.size())) + 64), '\0');
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::abort();
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    FUZZ_CHECK(deflate(&stream, Z_FINISH) == Z_STREAM_END);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Whether the system, resolving the link from the folder, would leave it.
bool leadsOut(int root, const QByteArray &link)
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, root, link.constData(), &how, sizeof how);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return false;
    }
    return errno == EXDEV;
}

struct Found
{
    bool done = false;
    qint64 unpacked = 0;
    QSet<ino_t> files;
};

// Checks what the folder holds, by names as bytes and never through a
// link; without a Found to fill, removes it instead.
void checkOrEmpty(int root, int folder, const QByteArray &prefix, Found *found)
{
    DIR *entries = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    FUZZ_CHECK(entries != nullptr);
    // A duplicate shares the read position of the one it was made from.
    ::rewinddir(entries);
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        const QByteArray relative = prefix.isEmpty() ? name : prefix + '/' + name;
        struct stat info
        {};
        FUZZ_CHECK(::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0);
        if (S_ISDIR(info.st_mode)) {
            const int inner =
                ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            FUZZ_CHECK(inner >= 0);
            checkOrEmpty(root, inner, relative, found);
            ::close(inner);
            FUZZ_CHECK(found != nullptr || ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0);
            continue;
        }
        if (found == nullptr) {
            FUZZ_CHECK(::unlinkat(folder, name.constData(), 0) == 0);
        } else if (S_ISREG(info.st_mode)) {
            const mode_t mode = info.st_mode & 07777;
            FUZZ_CHECK(mode == 0755 || mode == 0644);
            if (!found->files.contains(info.st_ino)) {
                found->files.insert(info.st_ino);
                found->unpacked += info.st_size;
            }
        } else {
            FUZZ_CHECK(S_ISLNK(info.st_mode));
            FUZZ_CHECK(!found->done || !leadsOut(root, relative));
        }
    }
    ::closedir(entries);
}

void unpack(const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(parent()) + "/t";
    FUZZ_CHECK(::mkdir(target.constData(), 0700) == 0);
    Found found;
    qint64 counted = 0;
    {
        ArchiveUnpacker unpacker(QFile::decodeName(target), bound);
        ArchiveUnpacker::Status status = ArchiveUnpacker::Status::failed;
        if (unpacker.openMemory(bytes)) {
            status = unpacker.run();
        }
        FUZZ_CHECK(status != ArchiveUnpacker::Status::more);
        FUZZ_CHECK((status == ArchiveUnpacker::Status::failed) == !unpacker.problem().isEmpty());
        counted = unpacker.unpackedSize();
        found.done = status == ArchiveUnpacker::Status::done;
    }
    FUZZ_CHECK(counted >= 0 && counted <= bound);
    // Nothing beside the folder.
    FUZZ_CHECK(QDir(parent()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot) == QStringList{QStringLiteral("t")});
    const int root = ::open(target.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    FUZZ_CHECK(root >= 0);
    checkOrEmpty(root, root, QByteArray(), &found);
    checkOrEmpty(root, root, QByteArray(), nullptr);
    ::close(root);
    FUZZ_CHECK(found.unpacked <= counted);
    FUZZ_CHECK(::rmdir(target.constData()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::setUp(argc, argv);
    ::umask(022);
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kestro-fuzz-archive-XXXXXX"));
    FUZZ_CHECK(::mkdtemp(folder.data()) != nullptr);
    parent() = QFile::decodeName(folder);
    std::atexit([] { QDir(parent()).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    unpack(bytes);
    unpack(gzipped(bytes));
    return 0;
}
