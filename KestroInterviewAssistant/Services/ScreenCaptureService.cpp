#include "Services/ScreenCaptureService.h"

#include "Models/AudioModels.h"
#include "Utilities/ConsoleLog.h"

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

void ScreenCaptureService::setScreenshotMode(std::function<ScreenshotMode()> screenshotMode)
{
    m_screenshotMode = std::move(screenshotMode);
}

void ScreenCaptureService::triggerScreenshot()
{
    if (!m_screenshotMode || m_screenshotMode() == ScreenshotMode::manual) {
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
    QCoro::Task<ScreenPictures> grab = m_grabber.grabDisplays();
    const ScreenPictures pictures = co_await grab;
    if (pictures.empty()) {
        throw CaptureError(CaptureError::Code::noDisplay);
    }
    // The display's size in points, with no scale factor applied.
    const QSize size = pictures.front()->size();
    QByteArray png = pictures.front()->png(QRectF(QPointF(0, 0), size), size);
    if (png.isEmpty()) {
        throw CaptureError(CaptureError::Code::noDisplay);
    }
    co_return png;
}

void ScreenCaptureService::startRegionSelection()
{
    if (!m_overlayWindows.empty()) {
        // The screens are covered by the overlays now: a new grab would
        // show them. The fresh set shows the same pictures.
        ScreenPictures pictures = m_pictures;
        closeOverlays();
        openOverlays(std::move(pictures));
        return;
    }
    if (m_grabbing || m_overlays.screenCount() == 0) {
        return;
    }
    grabForSelection();
}

QCoro::Task<> ScreenCaptureService::grabForSelection()
{
    const QPointer<ScreenCaptureService> self(this);
    m_grabbing = true;
    try {
        QCoro::Task<ScreenPictures> grab = m_grabber.grabDisplays();
        ScreenPictures pictures = co_await grab;
        if (!self) {
            co_return;
        }
        self->m_grabbing = false;
        if (pictures.empty()) {
            throw CaptureError(CaptureError::Code::noDisplay);
        }
        self->openOverlays(std::move(pictures));
    } catch (const std::exception &error) {
        if (self) {
            self->m_grabbing = false;
        }
        printError(error);
    }
}

void ScreenCaptureService::openOverlays(ScreenPictures pictures)
{
    m_pictures = std::move(pictures);
    const int screens = m_overlays.screenCount();
    for (int index = 0; index < screens; ++index) {
        const auto position = static_cast<size_t>(index);
        std::unique_ptr<SelectionOverlay> overlay =
            m_overlays.createOverlay(index, position < m_pictures.size() ? m_pictures[position] : nullptr);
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
    // Cut from the picture the overlay shows; a screen that had none (it
    // came after the grab) gives nothing.
    const auto position = static_cast<size_t>(screenIndex);
    if (screenIndex >= 0 && position < m_pictures.size() && m_pictures[position]) {
        // Twice the whole points of the selection, whatever the screen's own scale.
        const QSize pixels(2 * static_cast<int>(rect.width()), 2 * static_cast<int>(rect.height()));
        const QByteArray png = m_pictures[position]->png(rect, pixels);
        if (!png.isEmpty()) {
            Q_EMIT selectionCaptured(png);
        }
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
    m_pictures.clear();
    m_closedOverlaysReaper.start();
}
