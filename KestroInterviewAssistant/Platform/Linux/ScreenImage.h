#pragma once

#include "Platform/ScreenGrabber.h"

#include <QImage>
#include <QList>
#include <QRect>

// A display's picture held as an image of its own pixels, which may be more
// than its points on a scaled screen.
class ScreenImage final : public ScreenPicture
{
public:
    ScreenImage(QImage image, const QSize &points);

    [[nodiscard]] QSize size() const override { return m_points; }
    [[nodiscard]] const QImage &image() const override { return m_image; }
    [[nodiscard]] QByteArray png(const QRectF &source, const QSize &pixelSize) const override;

    // One picture for each screen, cut from a picture of the whole desktop:
    // the screens' geometries are in the desktop's points, and the picture
    // spans the rectangle around them at whatever scale it was taken.
    [[nodiscard]] static ScreenPictures splitDesktop(const QImage &desktop, const QList<QRect> &screens);

private:
    QImage m_image;
    QSize m_points;
};
