#include "ViewModels/OverlayViewModel.h"

OverlayViewModel::OverlayViewModel(WebSocketService &webSocket, SettingsViewModel &settings, QObject *parent)
    : QObject(parent)
    , m_webSocket(webSocket)
    , m_settings(settings)
{}

void OverlayViewModel::setIsHidden(bool hidden)
{
    m_isHidden = hidden;
    Q_EMIT isHiddenChanged();
}

void OverlayViewModel::setShouldFocusInput(bool focus)
{
    m_shouldFocusInput = focus;
    Q_EMIT shouldFocusInputChanged();
}

void OverlayViewModel::collapsePanel()
{
    resize(collapsedHeight);
}

void OverlayViewModel::expandPanel()
{
    resize(expandedHeight);
}

void OverlayViewModel::resize(int height)
{
    if (m_panelHeight == height) {
        return;
    }
    m_panelHeight = height;
    Q_EMIT panelHeightChanged();
    if (!m_panel) {
        return;
    }
    // The top edge stays where it is: only the bottom edge moves.
    QRect frame = m_panel->frame();
    frame.setHeight(height);
    m_panel->setFrame(frame);
}
