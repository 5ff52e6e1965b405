#include "Platform/Linux/QtScreenGrabber.h"

#include "Platform/Linux/ScreenImage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QCoro::Task<ScreenPictures> QtScreenGrabber::grabDisplays()
{
    ScreenPictures pictures;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        QImage image = screen->grabWindow(0).toImage();
        if (image.isNull()) {
            throw ScreenGrabError(QStringLiteral("The screen could not be captured"));
        }
        pictures.push_back(std::make_shared<ScreenImage>(std::move(image), screen->geometry().size()));
    }
    co_return pictures;
}
