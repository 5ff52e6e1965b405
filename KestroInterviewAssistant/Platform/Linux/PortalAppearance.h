#pragma once

#include "Platform/SystemAppearance.h"

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

// The desktop's colour scheme from the XDG desktop portal's settings
// ("org.freedesktop.appearance" "color-scheme": 1 dark, 2 light, 0 no
// preference), followed as it changes. Without a portal, or with no
// preference, the application palette decides.
class PortalAppearance final : public QObject, public SystemAppearance
{
    Q_OBJECT

public:
    explicit PortalAppearance(QObject *parent = nullptr);

    [[nodiscard]] bool prefersDark() const override;

    // The portal's value as a preference; nothing for "no preference" or an
    // answer of another shape.
    [[nodiscard]] static std::optional<bool> darkFromPortalValue(const QVariant &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void notify();

    std::optional<bool> m_portalDark;
};
