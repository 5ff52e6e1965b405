#pragma once

#include "Platform/ScreenGrabber.h"

// The screens of the Qt GUI application, in its screen order, grabbed through
// QScreen and encoded as PNG through QImage.
class QtScreenGrabber final : public ScreenGrabber
{
public:
    [[nodiscard]] QList<QSize> displaySizes() override;
    [[nodiscard]] QByteArray capturePNG(int displayIndex, const QRectF &source,
                                        const QSize &pixelSize) override;
};
