#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class QImage;

// A failure of the platform's own listing or capture, with its own text.
class ScreenGrabError : public std::runtime_error
{
public:
    explicit ScreenGrabError(const QString &what)
        : std::runtime_error(what.toStdString())
    {}
};

// One display as it was grabbed. The region the user selects is cut from the
// same pixels the selection showed, so what is sent is what was seen.
// Coordinates are points (device-independent pixels) with the origin at the
// top-left corner of the display.
class ScreenPicture
{
public:
    virtual ~ScreenPicture() = default;

    // The display's size in points.
    [[nodiscard]] virtual QSize size() const = 0;
    // The grabbed pixels, for the windows that show them again.
    [[nodiscard]] virtual const QImage &image() const = 0;
    // A PNG of the source rectangle, scaled to pixelSize; empty when the
    // image cannot be encoded.
    [[nodiscard]] virtual QByteArray png(const QRectF &source, const QSize &pixelSize) const = 0;
};

using ScreenPictures = std::vector<std::shared_ptr<const ScreenPicture>>;

class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;

    // A picture of each display, in the platform's screen order, taken
    // together; empty without a display. Throws ScreenGrabError when the
    // screen cannot be captured.
    [[nodiscard]] virtual QCoro::Task<ScreenPictures> grabDisplays() = 0;
};
