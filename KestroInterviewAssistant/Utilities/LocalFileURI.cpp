#include "Utilities/LocalFileURI.h"

#include <QDir>
#include <QUrl>

std::optional<QString> LocalFileURI::path(const QString &uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) {
        return std::nullopt;
    }
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const QString local = url.path(QUrl::FullyDecoded);
    if (local.isEmpty() || !QDir::isAbsolutePath(local) || !local.startsWith(u'/') ||
        local.contains(QChar(0))) {
        return std::nullopt;
    }
    return local;
}
