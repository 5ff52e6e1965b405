#pragma once

#include "Platform/ScreenGrabber.h"

#include <QRectF>

#include <functional>
#include <memory>

// A window over one screen that shows the screen's picture, dimmed, on which
// the user drags the region to capture. Rectangles are in points, relative
// to the screen's top-left corner.
class SelectionOverlay
{
public:
    virtual ~SelectionOverlay() = default;

    // Receives a finished selection and the overlay's screen index.
    std::function<void(const QRectF &rect, int screenIndex)> onSelectionComplete;
    // Escape was pressed on the overlay.
    std::function<void()> onCancel;

    // Position of the overlay's screen in the screen list when it was made.
    [[nodiscard]] virtual int screenIndex() const = 0;
    // Shown above everything; the overlay under the pointer takes the keys,
    // so that Escape reaches it at once.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

// Makes the overlays, one per screen.
class SelectionOverlayFactory
{
public:
    virtual ~SelectionOverlayFactory() = default;

    [[nodiscard]] virtual int screenCount() const = 0;
    // The overlay of one screen over its picture; without a picture it is
    // only dimmed, and shows what lies beneath where a compositor draws it.
    [[nodiscard]] virtual std::unique_ptr<SelectionOverlay>
    createOverlay(int screenIndex, std::shared_ptr<const ScreenPicture> background) = 0;
};
