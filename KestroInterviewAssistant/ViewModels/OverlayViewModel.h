#pragma once

#include <QObject>
#include <QRect>

class SettingsViewModel;
class WebSocketService;

// The frame of the overlay panel as the resizing rule needs it: screen
// coordinates with the origin at the top left, y growing downwards.
class PanelFrame
{
public:
    virtual ~PanelFrame() = default;

    [[nodiscard]] virtual QRect frame() const = 0;
    // Applied and drawn at once, without animation.
    virtual void setFrame(const QRect &frame) = 0;
};

// The overlay's small state object: whether the panel is hidden, a one-shot
// request to focus the interview field, and the panel height. The panel is
// either the bar alone (48 points) or expanded to 700 for the response area
// or a dialog; it always grows and shrinks at its bottom edge.
class OverlayViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isHidden READ isHidden WRITE setIsHidden NOTIFY isHiddenChanged)
    Q_PROPERTY(
        bool shouldFocusInput READ shouldFocusInput WRITE setShouldFocusInput NOTIFY shouldFocusInputChanged)
    Q_PROPERTY(double panelHeight READ panelHeight NOTIFY panelHeightChanged)

public:
    static constexpr int collapsedHeight = 48;
    static constexpr int expandedHeight = 700;

    // Neither service is owned; both are only kept.
    OverlayViewModel(WebSocketService &webSocket, SettingsViewModel &settings, QObject *parent = nullptr);

    [[nodiscard]] bool isHidden() const { return m_isHidden; }
    void setIsHidden(bool hidden);
    [[nodiscard]] bool shouldFocusInput() const { return m_shouldFocusInput; }
    void setShouldFocusInput(bool focus);
    [[nodiscard]] double panelHeight() const { return m_panelHeight; }

    [[nodiscard]] WebSocketService &webSocket() const { return m_webSocket; }
    [[nodiscard]] SettingsViewModel &settings() const { return m_settings; }

    // The panel that the resizing moves, once it exists; not owned.
    void setPanel(PanelFrame *panel) { m_panel = panel; }

    Q_INVOKABLE void collapsePanel();
    Q_INVOKABLE void expandPanel();

    // Whether a press that no control took starts a drag of the panel: only
    // in the bar, the top 48 points (y measured from the panel's top edge).
    [[nodiscard]] static bool startsDrag(double y) { return y < collapsedHeight; }

Q_SIGNALS:
    void isHiddenChanged();
    void shouldFocusInputChanged();
    void panelHeightChanged();

private:
    void resize(int height);

    bool m_isHidden = false;
    bool m_shouldFocusInput = false;
    double m_panelHeight = collapsedHeight;
    WebSocketService &m_webSocket;
    SettingsViewModel &m_settings;
    PanelFrame *m_panel = nullptr;
};
