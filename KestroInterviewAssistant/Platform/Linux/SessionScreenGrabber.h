#pragma once

#include "Platform/Linux/PortalScreenGrabber.h"
#include "Platform/Linux/QtScreenGrabber.h"

// The grabber of this desktop session, chosen at each grab: in a Wayland
// session whose bus has the desktop portal, the portal (the X server of
// XWayland holds only the X programs' windows, the video call is not among
// them); everywhere else the X grab.
class SessionScreenGrabber final : public ScreenGrabber
{
public:
    explicit SessionScreenGrabber(
        QDBusConnection bus = QDBusConnection::sessionBus(),
        std::chrono::milliseconds portalTimeout = PortalScreenGrabber::defaultTimeout);

    [[nodiscard]] QCoro::Task<ScreenPictures> grabDisplays() override;

    // WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says "wayland".
    [[nodiscard]] static bool isWaylandSession();
    // Whether the next grab goes through the portal.
    [[nodiscard]] bool usesPortal() const;

private:
    QDBusConnection m_bus;
    QtScreenGrabber m_x11;
    PortalScreenGrabber m_portal;
};
