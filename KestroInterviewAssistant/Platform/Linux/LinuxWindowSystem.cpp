#include "Platform/Linux/LinuxWindowSystem.h"

Q_LOGGING_CATEGORY(lcWindow, "kestro.window")

void LinuxWindowSystem::setDockIconVisible(bool visible)
{
    m_dockIconVisible = visible;
    qCInfo(lcWindow).noquote() << "[Window] Dock icon" << (visible ? "shown" : "hidden");
}

void LinuxWindowSystem::setPanelFloating(bool floating)
{
    m_panelFloating = floating;
    qCInfo(lcWindow).noquote() << "[Window] Panel level" << (floating ? "floating" : "normal");
}

void LinuxWindowSystem::setContentProtected(bool enabled)
{
    m_contentProtected = enabled;
    qCInfo(lcWindow).noquote() << "[Window] Content protection" << (enabled ? "on" : "off")
                               << "(not available on this desktop)";
}

void LinuxWindowSystem::setAppearance(AppTheme theme)
{
    m_appearance = theme;
    qCInfo(lcWindow).noquote() << "[Window] Appearance" << rawValue(theme);
}
