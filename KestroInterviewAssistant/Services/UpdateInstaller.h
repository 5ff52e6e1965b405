#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class ArchiveUnpacker;

// Puts a verified update archive in place of the program's own folder, the
// one the install command lays down (<prefix>/lib/kestro-vettora with the
// executable and Info.json).
//
// The archive is a gzip-compressed tar of the new folder's content (its
// members are "kestro-vettora", "Info.json", … at the top, "./" before them
// or not), in any of tar's formats. It is read entry by entry in one pass
// (ArchiveUnpacker) into a new folder beside the program's, a slice at a
// time on the event loop; a member with an absolute name or a ".." step, a
// link (hard or symbolic) that leads out of the folder, anything but files,
// folders and links, or more content than unpackedLimit() refuses the whole
// archive. The unpacked folder must hold the executable and an Info.json of
// the expected version. Only then does one rename exchange it with the
// program's folder; the old folder is removed afterwards. Until that rename,
// the program's folder is never touched.
class UpdateInstaller : public QObject
{
    Q_OBJECT

public:
    static inline const QString folderName = QStringLiteral("kestro-vettora");
    static inline const QString executableName = QStringLiteral("kestro-vettora");
    static inline const QString infoFileName = QStringLiteral("Info.json");

    struct Outcome
    {
        enum class Kind {
            installed,
            // The program does not run from an installed folder.
            notInstalled,
            // The user may not write the folder or the one it lies in.
            cannotWrite,
            failed,
        };
        Kind kind = Kind::failed;
        // Why not, for anything but installed.
        QString message;
        // The new program to start (installed).
        QString executable;
    };

    // The archive is not owned and not removed.
    UpdateInstaller(QString archive, QString programFolder, QString expectedVersion,
                    QObject *parent = nullptr);
    ~UpdateInstaller() override;

    // Why the folder cannot be replaced by this user: notInstalled or
    // cannotWrite with its message; nothing when it can.
    [[nodiscard]] static std::optional<Outcome> checkReplaceable(const QString &programFolder);

    // The most an archive of this many bytes may unpack to: twenty times
    // its size, at least 64 MiB and never more than 2 GiB. A program's
    // folder compresses to a third or so; what unpacks to far more is broken.
    [[nodiscard]] static qint64 unpackedLimit(qint64 archiveSize);

    // Runs the installation; finished() reports its end, once.
    void start();

Q_SIGNALS:
    void finished(const UpdateInstaller::Outcome &outcome);

private:
    void unpackSome();
    void onUnpacked();
    void finish(Outcome outcome);
    void fail(const QString &message);
    [[nodiscard]] std::optional<QString> problemWithUnpacked() const;
    [[nodiscard]] std::optional<QString> swap();

    QString m_archive;
    QString m_programFolder;
    QString m_expectedVersion;
    std::unique_ptr<QTemporaryDir> m_staging;
    std::unique_ptr<ArchiveUnpacker> m_unpacker;
    bool m_finished = false;
};
