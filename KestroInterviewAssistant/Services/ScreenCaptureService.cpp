#include "Services/ScreenCaptureService.h"

#include "Models/AudioModels.h"
#include "Utilities/ConsoleLog.h"
#include "ViewModels/SettingsViewModel.h"

#include <iterator>

namespace {

void printError(const std::exception &error)
{
    const auto *captureError = dynamic_cast<const CaptureError *>(&error);
    const QString text = captureError != nullptr ? captureError->caseName() : QString::fromUtf8(error.what());
    printLine(QStringLiteral("[ScreenCapture] Error: ") + text);
}

} // namespace

ScreenCaptureService::ScreenCaptureService(ScreenGrabber &grabber, SelectionOverlayFactory &overlays,
                                           QObject *parent)
    : QObject(parent)
    , m_grabber(grabber)
    , m_overlays(overlays)
{
    m_closedOverlaysReaper.setSingleShot(true);
    m_closedOverlaysReaper.setInterval(0);
    connect(&m_closedOverlaysReaper, &QTimer::timeout, this, [this] { m_closedOverlays.clear(); });
}

ScreenCaptureService::~ScreenCaptureService() = default;

void ScreenCaptureService::setSettingsViewModel(SettingsViewModel *settings)
{
    m_settings = settings;
}

void ScreenCaptureService::triggerScreenshot()
{
    if (m_settings.isNull() || m_settings->screenshotConfig().mode == ScreenshotMode::manual) {
        startRegionSelection();
        return;
    }
    QTimer::singleShot(0, this, [this] { runFullScreenCapture(); });
}

QCoro::Task<> ScreenCaptureService::runFullScreenCapture()
{
    const QPointer<ScreenCaptureService> self(this);
    try {
        QCoro::Task<QByteArray> capture = captureFullScreen();
        const QByteArray png = co_await capture;
        if (self) {
            Q_EMIT self->screenshotCaptured(png);
        }
    } catch (const std::exception &error) {
        printError(error);
    }
}

QCoro::Task<QByteArray> ScreenCaptureService::captureFullScreen()
{
    const QList<QSize> displays = m_grabber.displaySizes();
    if (displays.isEmpty()) {
        throw CaptureError(CaptureError::Code::noDisplay);
    }
    // The display's size in points, with no scale factor applied.
    const QSize size = displays.first();
    QByteArray png = m_grabber.capturePNG(0, QRectF(QPointF(0, 0), size), size);
    if (png.isEmpty()) {
        throw CaptureError(CaptureError::Code::noDisplay);
    }
    co_return png;
}

void ScreenCaptureService::startRegionSelection()
{
    closeOverlays();

    const int screens = m_overlays.screenCount();
    for (int index = 0; index < screens; ++index) {
        std::unique_ptr<SelectionOverlay> overlay = m_overlays.createOverlay(index);
        const QPointer<ScreenCaptureService> self(this);
        overlay->onSelectionComplete = [self](const QRectF &rect, int screenIndex) {
            if (self) {
                self->handleSelection(rect, screenIndex);
            }
        };
        overlay->onCancel = [self] {
            if (self) {
                self->closeOverlays();
                Q_EMIT self->captureCancelled();
            }
        };
        overlay->orderFront();
        m_overlayWindows.push_back(std::move(overlay));
    }
}

void ScreenCaptureService::handleSelection(const QRectF &rect, int screenIndex)
{
    // After the mouse-up has been handled, so that the finished frame is
    // drawn: the overlays are still up and appear in the image.
    QTimer::singleShot(0, this, [this, rect, screenIndex] { captureSelection(rect, screenIndex); });
}

void ScreenCaptureService::captureSelection(const QRectF &rect, int screenIndex)
{
    try {
        const QList<QSize> displays = m_grabber.displaySizes();
        if (screenIndex >= 0 && screenIndex < displays.size()) {
            // Twice the whole points of the selection, whatever the screen's own scale.
            const QSize pixels(2 * static_cast<int>(rect.width()), 2 * static_cast<int>(rect.height()));
            const QByteArray png = m_grabber.capturePNG(screenIndex, rect, pixels);
            if (!png.isEmpty()) {
                Q_EMIT selectionCaptured(png);
            }
        }
    } catch (const std::exception &error) {
        printError(error);
    }
    closeOverlays();
}

void ScreenCaptureService::closeOverlays()
{
    for (const auto &overlay : m_overlayWindows) {
        overlay->orderOut();
    }
    // The call that got here may come from inside one of these windows'
    // own event handlers: they are destroyed once it has returned.
    std::move(m_overlayWindows.begin(), m_overlayWindows.end(), std::back_inserter(m_closedOverlays));
    m_overlayWindows.clear();
    m_closedOverlaysReaper.start();
}
