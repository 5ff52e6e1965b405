#pragma once

#include "Models/SettingsModels.h"

// The window and application-shell effects of the behaviour settings. The
// settings view model and the launch sequence apply them through this layer;
// it reaches whichever windows exist at the time.
class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    // Whether the program shows in the dock and the task switcher.
    virtual void setDockIconVisible(bool visible) = 0;
    // The overlay panel floats above ordinary windows (when the panel exists).
    virtual void setPanelFloating(bool floating) = 0;
    // Leave the panel and the dashboard window out of screen capture.
    virtual void setContentProtected(bool enabled) = 0;
    // Light, dark, or follow the desktop.
    virtual void setAppearance(AppTheme theme) = 0;
};
