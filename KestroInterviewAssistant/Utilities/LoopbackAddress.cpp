#include "Utilities/LoopbackAddress.h"

#include <QHostAddress>

namespace LoopbackAddress {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QString address = host;
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']'))) {
        address = address.mid(1, address.size() - 2);
    }
    QHostAddress parsed;
    return parsed.setAddress(address) && parsed.isLoopback();
}

bool isLoopbackHTTPURL(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() && isLoopbackHost(url.host());
}

} // namespace LoopbackAddress
