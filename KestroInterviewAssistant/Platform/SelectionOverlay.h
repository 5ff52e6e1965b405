#pragma once

#include <QRectF>

#include <functional>
#include <memory>

// A dimmed window over one screen on which the user drags the region to
// capture. Rectangles are in points, relative to the screen's top-left corner.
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
    // Shown above everything, without taking the focus from the program in front.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

// Makes the overlays, one per screen.
class SelectionOverlayFactory
{
public:
    virtual ~SelectionOverlayFactory() = default;

    [[nodiscard]] virtual int screenCount() const = 0;
    [[nodiscard]] virtual std::unique_ptr<SelectionOverlay> createOverlay(int screenIndex) = 0;
};
