#include "Platform/Linux/ScreenImage.h"

#include <QBuffer>

ScreenImage::ScreenImage(QImage image, const QSize &points)
    : m_image(std::move(image))
    , m_points(points)
{}

QByteArray ScreenImage::png(const QRectF &source, const QSize &pixelSize) const
{
    if (m_image.isNull() || m_points.isEmpty() || pixelSize.isEmpty()) {
        return {};
    }
    // The source is in points, the image in the display's own pixels.
    const qreal scaleX = m_image.width() / qreal(m_points.width());
    const qreal scaleY = m_image.height() / qreal(m_points.height());
    const QRect pixels =
        QRectF(source.x() * scaleX, source.y() * scaleY, source.width() * scaleX, source.height() * scaleY)
            .toAlignedRect()
            .intersected(m_image.rect());
    if (pixels.isEmpty()) {
        return {};
    }
    const QImage part = m_image.copy(pixels);
    const QImage image = part.size() == pixelSize
                             ? part
                             : part.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        return {};
    }
    return encoded;
}

ScreenPictures ScreenImage::splitDesktop(const QImage &desktop, const QList<QRect> &screens)
{
    ScreenPictures pictures;
    if (desktop.isNull() || screens.isEmpty()) {
        return pictures;
    }
    QRect bounds;
    for (const QRect &screen : screens) {
        bounds = bounds.united(screen);
    }
    const qreal scaleX = desktop.width() / qreal(bounds.width());
    const qreal scaleY = desktop.height() / qreal(bounds.height());
    for (const QRect &screen : screens) {
        const QRectF points = screen.translated(-bounds.topLeft());
        const QRect pixels = QRectF(points.x() * scaleX, points.y() * scaleY, points.width() * scaleX,
                                    points.height() * scaleY)
                                 .toAlignedRect()
                                 .intersected(desktop.rect());
        QImage part = pixels == desktop.rect() ? desktop : desktop.copy(pixels);
        pictures.push_back(std::make_shared<ScreenImage>(std::move(part), screen.size()));
    }
    return pictures;
}
