#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

struct archive;

// Unpacks a tar archive (GNU, POSIX/pax or ustar; gzip-compressed or not)
// into an empty folder, entry by entry, with libarchive reading each entry's
// type, path, link, size and mode as the archive holds them.
//
// What may come out: files (0755 when the archive marks them executable,
// else 0644), folders (0755), symbolic links whose target, resolved as the
// system would among the links of the tree, stays inside the folder, and
// hard links to files already unpacked. An entry of any other type, with an
// absolute path or a ".." step, or that would be written through a link or
// over an earlier entry refuses the whole archive, with the entry's name in
// the message. Every entry is created relative to the folder's descriptor,
// one step at a time and never through a link, so that nothing is ever
// written outside the folder. The size that an entry declares and the bytes
// actually written for it (whichever is more, holes included) count against
// the limit; an entry that would pass it is refused before a byte past it is
// written.
class ArchiveUnpacker
{
public:
    enum class Status {
        // Call step() again.
        more,
        done,
        // problem() says why; what was unpacked stays in the folder for the
        // caller to remove.
        failed,
    };

    // The folder exists and is empty; the limit is in bytes.
    ArchiveUnpacker(const QString &folder, qint64 limit);
    ~ArchiveUnpacker();
    ArchiveUnpacker(const ArchiveUnpacker &) = delete;
    ArchiveUnpacker &operator=(const ArchiveUnpacker &) = delete;

    // Either opens the archive to be read; false (and problem()) when it
    // cannot be. The bytes are not copied and must outlive the unpacker.
    bool openFile(const QString &path);
    bool openMemory(const QByteArray &bytes);

    // Unpacks for about the time given (at least one piece), so that a
    // caller on the main thread can let the event loop run between steps.
    Status step(std::chrono::milliseconds budget);
    // Unpacks to the end.
    Status run();

    [[nodiscard]] QString problem() const { return m_problem; }
    // What the entries unpacked so far count against the limit.
    [[nodiscard]] qint64 unpackedSize() const { return m_charged; }

private:
    // Where the walk to an entry's folder ended: the folder (the caller
    // closes it), or the step it could not pass and why.
    struct Walk
    {
        int folder = -1;
        int error = 0;
        QByteArray blocked;
        bool throughLink = false;
    };

    // One piece: the next entry's header, or a block of its content.
    Status advance();
    Status readHeader();
    Status readBlock();
    Status makeFile(int folder, const QByteArray &leaf, unsigned permissions);
    Status makeFolder(int folder, const QByteArray &leaf);
    Status makeLink(int folder, const QList<QByteArray> &steps, const QByteArray &target);
    Status makeHardLink(int folder, const QByteArray &leaf, const QByteArray &target);
    Status checkLinks();
    Status fail(const QString &problem);
    Status failWriting(int error);
    bool opened(int result);
    // Counts more bytes of the current entry against the limit; false when
    // they would pass it.
    bool charge(qint64 bytes);
    // Walks from the folder to the one that holds the last of the steps,
    // never through a link, making missing folders when create is true.
    [[nodiscard]] Walk walkTo(const QList<QByteArray> &steps, bool create) const;
    [[nodiscard]] QString readError() const;

    int m_root = -1;
    qint64 m_limit = 0;
    qint64 m_charged = 0;
    ::archive *m_archive = nullptr;
    std::optional<Status> m_ended;
    QString m_problem;

    // The file being written, the current entry's name, what it counts
    // against the limit so far, and the end of what was written of it.
    int m_file = -1;
    QString m_entry;
    qint64 m_entryCharged = 0;
    qint64 m_entryEnd = 0;

    // Every symbolic link made, by its path in the folder: its target; and
    // their paths in the order they were made.
    QHash<QByteArray, QByteArray> m_links;
    QList<QByteArray> m_linkPaths;
};
