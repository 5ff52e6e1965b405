#include "Utilities/DeepLink.h"

#include <QUrl>

namespace DeepLink {

std::optional<QString> interviewId(const QString &link)
{
    // What no URL parser would accept is no link at all.
    if (!QUrl(link, QUrl::StrictMode).isValid()) {
        return std::nullopt;
    }
    const QString prefix = QLatin1String(scheme) + QStringLiteral("://");
    if (!link.startsWith(prefix)) {
        return std::nullopt;
    }
    const QStringView rest = QStringView(link).mid(prefix.size());
    qsizetype end = rest.size();
    for (const QChar delimiter : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(delimiter);
        if (at >= 0 && at < end) {
            end = at;
        }
    }
    QStringView host = rest.first(end);
    // The host without the user information before it and the port after it.
    if (const qsizetype at = host.lastIndexOf(QLatin1Char('@')); at >= 0) {
        host = host.mid(at + 1);
    }
    if (const qsizetype colon = host.indexOf(QLatin1Char(':')); colon >= 0) {
        host = host.first(colon);
    }
    if (host != QLatin1String(interviewHost)) {
        return std::nullopt;
    }

    QStringView path = rest.mid(end);
    for (const QChar delimiter : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype at = path.indexOf(delimiter); at >= 0) {
            path = path.first(at);
        }
    }
    // The last component; a trailing slash ends no component of its own.
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const QStringView last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString id = QUrl::fromPercentEncoding(last.toUtf8());
    if (id.isEmpty() || id == QLatin1String(interviewHost)) {
        return std::nullopt;
    }
    return id;
}

} // namespace DeepLink
