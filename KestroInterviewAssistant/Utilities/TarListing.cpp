#include "Utilities/TarListing.h"

#include <QRegularExpression>

namespace TarListing {

std::optional<TarListingEntry> parseLine(const QString &line)
{
    // A device's size column is "<major>,<minor>".
    static const QRegularExpression format(QStringLiteral(
        "^(\\S)\\S{9} \\S+ +(\\d+|\\d+,\\s*\\d+) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.+)\\z"));
    const QRegularExpressionMatch match = format.match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    TarListingEntry entry;
    entry.type = match.captured(1).at(0);
    entry.name = match.captured(3);
    const auto split = [&entry](QLatin1String separator) {
        const qsizetype at = entry.name.indexOf(separator);
        if (at <= 0) {
            return false;
        }
        entry.linkTarget = entry.name.mid(at + separator.size());
        entry.name.truncate(at);
        return true;
    };
    if (entry.type == QLatin1Char('h') && !split(QLatin1String(" link to "))) {
        return std::nullopt;
    }
    if (entry.type == QLatin1Char('l') && !split(QLatin1String(" -> "))) {
        return std::nullopt;
    }
    if (entry.type == QLatin1Char('-')) {
        bool ok = false;
        entry.size = match.captured(2).toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    return entry;
}

} // namespace TarListing
