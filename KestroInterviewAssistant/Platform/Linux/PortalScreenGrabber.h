#pragma once

#include "Platform/ScreenGrabber.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <optional>
#include <utility>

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

// Receives the Response signal of one portal request, and keeps the first.
class PortalRequestListener final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] const std::optional<std::pair<uint, QVariantMap>> &answer() const { return m_answer; }
    // Given up on: an answer that still comes within the window has its
    // file removed, and the listener goes once it has come, the window has
    // passed or its new parent goes.
    void abandon(QObject *parent, std::chrono::milliseconds window);

Q_SIGNALS:
    void answered();

public Q_SLOTS:
    void response(uint response, const QVariantMap &results);

private:
    std::optional<std::pair<uint, QVariantMap>> m_answer;
    bool m_abandoned = false;
};
