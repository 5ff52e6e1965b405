#pragma once

#include <QChar>
#include <QString>

#include <optional>

// The lines of GNU tar's verbose listing, as the update installer asks for
// it: tar --list --verbose --full-time --numeric-owner --absolute-names
// --quoting-style=escape, in the C locale. A line is
// "<type><mode> <uid>/<gid> <size> <yyyy-mm-dd> <hh:mm:ss> <name>", with
// " link to <target>" after a hard link's name and " -> <target>" after a
// symbolic link's.
struct TarListingEntry
{
    // '-' file, 'd' folder, 'h' hard link, 'l' symbolic link, 'c', 'b', 'p'…
    QChar type;
    // In bytes; 0 for what is no file.
    qint64 size = 0;
    QString name;
    // Links only.
    QString linkTarget;

    friend bool operator==(const TarListingEntry &, const TarListingEntry &) = default;
};

namespace TarListing {

// Nothing when the line is not of that form.
[[nodiscard]] std::optional<TarListingEntry> parseLine(const QString &line);

} // namespace TarListing
