#pragma once

#include "Platform/Linux/PortalRequest.h"
#include "Platform/ScreenGrabber.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>

#include <chrono>

// The screens through the XDG desktop portal's Screenshot on the session
// bus: the one way a program may see other programs' windows under a Wayland
// compositor. The portal answers on a request object of its own (its
// Response signal) with the URI of a PNG file, which is read and removed: it
// is the user's screen and must not stay behind.
class PortalScreenGrabber final : public ScreenGrabber
{
public:
    // How long the portal has to answer, a permission prompt included.
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    explicit PortalScreenGrabber(QDBusConnection bus, std::chrono::milliseconds timeout = defaultTimeout);

    // The portal's picture of the whole desktop, cut into the screens of the
    // Qt GUI application.
    [[nodiscard]] QCoro::Task<ScreenPictures> grabDisplays() override;
    // The portal's picture of the whole desktop. Throws ScreenGrabError when
    // the portal is missing, refuses, fails, does not answer in time, or
    // gives no readable local file.
    [[nodiscard]] QCoro::Task<QImage> grabDesktop();

    // Whether the portal's service is on the bus or can be started there.
    [[nodiscard]] static bool isOnBus(const QDBusConnection &bus);

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    // Holds the requests given up on while their answers may still come.
    QObject m_abandoned;
};
