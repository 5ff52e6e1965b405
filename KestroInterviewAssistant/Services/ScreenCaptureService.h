#pragma once

#include "Models/SettingsModels.h"
#include "Platform/ScreenGrabber.h"
#include "Platform/SelectionOverlay.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Screenshots for the screenshot shortcut: in the "auto" mode of the
// screenshot settings the whole first display at once, in "manual" mode a
// region that the user drags on an overlay over every screen. The overlays
// show the screens as grabbed just before they opened, dimmed, and the region
// is cut from that same grab: they need no compositor to show what lies
// beneath, and on Wayland, where only the grab can see other programs'
// windows, selection works all the same. Images leave as PNG bytes on the
// signals; failures are only printed.
class ScreenCaptureService : public QObject
{
    Q_OBJECT

public:
    ScreenCaptureService(ScreenGrabber &grabber, SelectionOverlayFactory &overlays,
                         QObject *parent = nullptr);
    ~ScreenCaptureService() override;

    // The screenshot mode the user chose, read at each shortcut press;
    // without one the shortcut opens the region selection.
    void setScreenshotMode(std::function<ScreenshotMode()> screenshotMode);

    // The shortcut's entry point; returns at once, the capture follows from
    // the event loop.
    void triggerScreenshot();
    // The PNG of the first display at its size in points. Throws
    // CaptureError::noDisplay without a display or when encoding gives
    // nothing, and the grabber's own ScreenGrabError unchanged.
    QCoro::Task<QByteArray> captureFullScreen();
    // Grabs the screens and opens one overlay per screen over their
    // pictures, replacing any that are open. A failed grab is printed and
    // opens nothing.
    void startRegionSelection();

    // The overlays on screen; empty while no selection is open.
    [[nodiscard]] const std::vector<std::unique_ptr<SelectionOverlay>> &overlayWindows() const
    {
        return m_overlayWindows;
    }

Q_SIGNALS:
    void screenshotCaptured(const QByteArray &png);
    void selectionCaptured(const QByteArray &png);
    void captureCancelled();

private:
    QCoro::Task<> runFullScreenCapture();
    QCoro::Task<> grabForSelection();
    void openOverlays(ScreenPictures pictures);
    void handleSelection(const QRectF &rect, int screenIndex);
    void closeOverlays();

    ScreenGrabber &m_grabber;
    SelectionOverlayFactory &m_overlays;
    std::function<ScreenshotMode()> m_screenshotMode;
    std::vector<std::unique_ptr<SelectionOverlay>> m_overlayWindows;
    // The screens as the open overlays show them, by screen index.
    ScreenPictures m_pictures;
    // A grab for the selection is under way; a second press waits for it.
    bool m_grabbing = false;
    // Closed overlays wait here for the end of the event that closed them.
    std::vector<std::unique_ptr<SelectionOverlay>> m_closedOverlays;
    QTimer m_closedOverlaysReaper;
};
