#pragma once

#include "Platform/ScreenGrabber.h"
#include "Platform/SelectionOverlay.h"

#include <QCoroTimer>
#include <QImage>
#include <QList>
#include <QStringList>

#include <chrono>
#include <optional>

// Displays and grabs that the test sets up; every grab and every PNG cut
// from a picture is recorded.
class FakeScreenGrabber final : public ScreenGrabber
{
public:
    struct Capture
    {
        int displayIndex;
        QRectF source;
        QSize pixelSize;
    };

    // A display's picture; its PNG is the grabber's at the time it is cut.
    class Picture final : public ScreenPicture
    {
    public:
        Picture(FakeScreenGrabber &owner, int index, QSize size)
            : m_owner(owner)
            , m_index(index)
            , m_size(size)
            , m_image(size, QImage::Format_RGB32)
        {
            m_image.fill(Qt::darkCyan);
        }

        QSize size() const override { return m_size; }
        const QImage &image() const override { return m_image; }
        QByteArray png(const QRectF &source, const QSize &pixelSize) const override
        {
            m_owner.captures << Capture{m_index, source, pixelSize};
            return m_owner.png;
        }

    private:
        FakeScreenGrabber &m_owner;
        int m_index;
        QSize m_size;
        QImage m_image;
    };

    QCoro::Task<ScreenPictures> grabDisplays() override
    {
        ++grabs;
        if (delay.count() > 0) {
            co_await QCoro::sleepFor(delay);
        }
        ++finishedGrabs;
        if (grabError) {
            throw ScreenGrabError(*grabError);
        }
        ScreenPictures pictures;
        for (int index = 0; index < displays.size(); ++index) {
            pictures.push_back(std::make_shared<Picture>(*this, index, displays.at(index)));
        }
        co_return pictures;
    }

    QList<QSize> displays{QSize(1440, 900)};
    QByteArray png = QByteArrayLiteral("\x89PNG fake");
    std::optional<QString> grabError;
    // How long a grab takes (a portal that asks the user, say).
    std::chrono::milliseconds delay{0};
    int grabs = 0;
    // Grabs that have come back (their caller resumes at once).
    int finishedGrabs = 0;
    QList<Capture> captures;
};

// Overlays that live only in memory; the test finishes or cancels a selection
// through the callbacks the service set.
class FakeSelectionOverlays final : public SelectionOverlayFactory
{
public:
    class Overlay final : public SelectionOverlay
    {
    public:
        Overlay(FakeSelectionOverlays &owner, int index, std::shared_ptr<const ScreenPicture> picture)
            : background(std::move(picture))
            , m_owner(owner)
            , m_index(index)
        {
            m_owner.live << this;
        }
        ~Overlay() override { m_owner.live.removeOne(this); }

        int screenIndex() const override { return m_index; }
        void orderFront() override
        {
            visible = true;
            m_owner.calls << QStringLiteral("front %1").arg(m_index);
        }
        void orderOut() override
        {
            visible = false;
            m_owner.calls << QStringLiteral("out %1").arg(m_index);
        }

        const std::shared_ptr<const ScreenPicture> background;
        bool visible = false;

    private:
        FakeSelectionOverlays &m_owner;
        int m_index;
    };

    int screenCount() const override { return screens; }
    std::unique_ptr<SelectionOverlay> createOverlay(int screenIndex,
                                                    std::shared_ptr<const ScreenPicture> background) override
    {
        calls << QStringLiteral("create %1").arg(screenIndex);
        return std::make_unique<Overlay>(*this, screenIndex, std::move(background));
    }

    // Overlays not yet destroyed, in the order they were made.
    QList<Overlay *> live;
    QStringList calls;
    int screens = 1;
};
