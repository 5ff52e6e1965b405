#include "Platform/Linux/DesktopURLOpener.h"

#include <QDesktopServices>

void DesktopURLOpener::open(const QUrl &url)
{
    // Only web pages: nothing the program opens may start a program.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) {
        QDesktopServices::openUrl(url);
    }
}
