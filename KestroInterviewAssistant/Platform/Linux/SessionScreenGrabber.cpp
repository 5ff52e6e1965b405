#include "Platform/Linux/SessionScreenGrabber.h"

SessionScreenGrabber::SessionScreenGrabber(QDBusConnection bus, std::chrono::milliseconds portalTimeout)
    : m_bus(bus)
    , m_portal(std::move(bus), portalTimeout)
{}

bool SessionScreenGrabber::isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) ==
               0;
}

bool SessionScreenGrabber::usesPortal() const
{
    return isWaylandSession() && PortalScreenGrabber::isOnBus(m_bus);
}

QCoro::Task<ScreenPictures> SessionScreenGrabber::grabDisplays()
{
    QCoro::Task<ScreenPictures> grab = usesPortal() ? m_portal.grabDisplays() : m_x11.grabDisplays();
    ScreenPictures pictures = co_await grab;
    co_return pictures;
}
