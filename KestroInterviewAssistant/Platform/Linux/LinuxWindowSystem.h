#pragma once

#include "Platform/WindowSystem.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWindow)

// Holds the requested window effects until the windows exist. On X11 and
// Wayland there is no way to keep a window out of screen capture, so content
// protection is only recorded.
class LinuxWindowSystem : public WindowSystem
{
public:
    void setDockIconVisible(bool visible) override;
    void setPanelFloating(bool floating) override;
    void setContentProtected(bool enabled) override;
    void setAppearance(AppTheme theme) override;

    [[nodiscard]] bool dockIconVisible() const { return m_dockIconVisible; }
    [[nodiscard]] bool panelFloating() const { return m_panelFloating; }
    [[nodiscard]] bool contentProtected() const { return m_contentProtected; }
    [[nodiscard]] AppTheme appearance() const { return m_appearance; }

private:
    bool m_dockIconVisible = true;
    bool m_panelFloating = false;
    bool m_contentProtected = true;
    AppTheme m_appearance = AppTheme::system;
};
