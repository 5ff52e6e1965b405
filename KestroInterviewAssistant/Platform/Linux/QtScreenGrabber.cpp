#include "Platform/Linux/QtScreenGrabber.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

QList<QSize> QtScreenGrabber::displaySizes()
{
    QList<QSize> sizes;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        sizes << screen->geometry().size();
    }
    return sizes;
}

QByteArray QtScreenGrabber::capturePNG(int displayIndex, const QRectF &source, const QSize &pixelSize)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (displayIndex < 0 || displayIndex >= screens.size()) {
        throw ScreenGrabError(QStringLiteral("The display is no longer connected"));
    }
    QScreen *screen = screens.at(displayIndex);
    const QImage whole = screen->grabWindow(0).toImage();
    if (whole.isNull()) {
        throw ScreenGrabError(QStringLiteral("The screen could not be captured"));
    }

    // The grab has the screen's own pixels; the source is in points.
    const QSizeF points = screen->geometry().size();
    const qreal scaleX = whole.width() / points.width();
    const qreal scaleY = whole.height() / points.height();
    const QRect pixels =
        QRectF(source.x() * scaleX, source.y() * scaleY, source.width() * scaleX, source.height() * scaleY)
            .toAlignedRect()
            .intersected(whole.rect());
    const QImage part = whole.copy(pixels);
    const QImage image = part.size() == pixelSize
                             ? part
                             : part.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        return {};
    }
    return png;
}
