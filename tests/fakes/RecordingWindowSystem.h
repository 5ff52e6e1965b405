#pragma once

#include "Platform/LoginItem.h"
#include "Platform/WindowSystem.h"

#include <QStringList>

// Records every window effect it is asked for, in order.
class RecordingWindowSystem final : public WindowSystem
{
public:
    void setDockIconVisible(bool visible) override { calls << QStringLiteral("dock %1").arg(visible); }
    void setPanelFloating(bool floating) override { calls << QStringLiteral("floating %1").arg(floating); }
    void setContentProtected(bool enabled) override { calls << QStringLiteral("protected %1").arg(enabled); }
    void setAppearance(AppTheme theme) override { calls << QStringLiteral("appearance ") + rawValue(theme); }

    QStringList calls;
};

// A login item that the test can make refuse.
class FakeLoginItem final : public LoginItem
{
public:
    void registerItem() override
    {
        calls << QStringLiteral("register");
        if (failure) {
            throw LoginItemError(*failure);
        }
    }
    void unregisterItem() override
    {
        calls << QStringLiteral("unregister");
        if (failure) {
            throw LoginItemError(*failure);
        }
    }

    std::optional<QString> failure;
    QStringList calls;
};
