#pragma once

#include "Platform/ScreenGrabber.h"
#include "Platform/SelectionOverlay.h"

#include <QList>
#include <QStringList>

#include <optional>

// Displays and captures that the test sets up; every capture is recorded.
class FakeScreenGrabber final : public ScreenGrabber
{
public:
    struct Capture
    {
        int displayIndex;
        QRectF source;
        QSize pixelSize;
    };

    QList<QSize> displaySizes() override
    {
        if (listingError) {
            throw ScreenGrabError(*listingError);
        }
        return displays;
    }

    QByteArray capturePNG(int displayIndex, const QRectF &source, const QSize &pixelSize) override
    {
        captures << Capture{displayIndex, source, pixelSize};
        if (captureError) {
            throw ScreenGrabError(*captureError);
        }
        return png;
    }

    QList<QSize> displays{QSize(1440, 900)};
    QByteArray png = QByteArrayLiteral("\x89PNG fake");
    std::optional<QString> listingError;
    std::optional<QString> captureError;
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
        Overlay(FakeSelectionOverlays &owner, int index)
            : m_owner(owner)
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

        bool visible = false;

    private:
        FakeSelectionOverlays &m_owner;
        int m_index;
    };

    int screenCount() const override { return screens; }
    std::unique_ptr<SelectionOverlay> createOverlay(int screenIndex) override
    {
        calls << QStringLiteral("create %1").arg(screenIndex);
        return std::make_unique<Overlay>(*this, screenIndex);
    }

    // Overlays not yet destroyed, in the order they were made.
    QList<Overlay *> live;
    QStringList calls;
    int screens = 1;
};
