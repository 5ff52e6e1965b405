#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <stdexcept>

// A failure of the platform's own listing or capture, with its own text.
class ScreenGrabError : public std::runtime_error
{
public:
    explicit ScreenGrabError(const QString &what)
        : std::runtime_error(what.toStdString())
    {}
};

// The displays and their images. Coordinates are points (device-independent
// pixels) with the origin at the top-left corner of the display.
class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;

    // The size of each display, in the platform's order. Throws
    // ScreenGrabError when the displays cannot be listed.
    [[nodiscard]] virtual QList<QSize> displaySizes() = 0;

    // A PNG of the source rectangle of the display, scaled to pixelSize;
    // empty when the image cannot be encoded. Throws ScreenGrabError when
    // the display cannot be captured.
    [[nodiscard]] virtual QByteArray capturePNG(int displayIndex, const QRectF &source,
                                                const QSize &pixelSize) = 0;
};
