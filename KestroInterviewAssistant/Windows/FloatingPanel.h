#pragma once

#include "ViewModels/OverlayViewModel.h"
#include "Windows/WindowSharing.h"

#include <QQuickWindow>
#include <QVariantList>

// The overlay's window: a frameless, translucent panel 620 points wide at the
// top centre of the main screen, on every desktop and outside the taskbar.
// It never takes the keyboard on its own, so the video call keeps its keys;
// the interview field asks for it while the user types (acceptKeyboard). A
// press that no control takes drags the panel by the bar, its top 48 points.
class FloatingPanel : public QQuickWindow, public PanelFrame
{
    Q_OBJECT
    // The sizes the overlay's views are laid out in: the panel's width, the
    // bar's height (the collapsed panel) and the expanded panel's height.
    Q_PROPERTY(int panelWidth READ panelWidth CONSTANT)
    Q_PROPERTY(int barHeight READ barHeight CONSTANT)
    Q_PROPERTY(int expandedHeight READ expandedHeight CONSTANT)
    // The height the overlay's content needs (the bar and what shows below
    // it); the panel is never shorter, so an area below the collapsed bar
    // has room.
    Q_PROPERTY(int contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged)
    // The cards on screen, in the panel's coordinates: the panel takes
    // clicks only there, and without a compositor it is cut to their shape.
    Q_PROPERTY(QVariantList cardRects READ cardRects WRITE setCardRects NOTIFY cardRectsChanged)

public:
    static constexpr int fixedWidth = 620;
    static constexpr int topOffset = 54;
    // The corners of the cards on the panel, as the views draw them
    // (Theme.cardRadius).
    static constexpr int cardRadius = 10;
    // Window levels: floating above ordinary windows, or among them.
    static constexpr int floatingLevel = 3;
    static constexpr int normalLevel = 0;

    FloatingPanel();
    ~FloatingPanel() override;

    [[nodiscard]] static int panelWidth() { return fixedWidth; }
    [[nodiscard]] static int barHeight() { return OverlayViewModel::collapsedHeight; }
    [[nodiscard]] static int expandedHeight() { return OverlayViewModel::expandedHeight; }

    // Centres the panel on the main screen's available area with its top edge
    // the offset below the top of that area; nothing without a screen.
    void positionTopCenter(int offset);

    // Shown without taking the focus from the program in front.
    void orderFrontRegardless();
    void orderOut();

    [[nodiscard]] int level() const { return m_level; }
    void setLevel(int level);
    [[nodiscard]] SharingType sharingType() const { return m_sharingType; }
    void setSharingType(SharingType type);

    // While true the panel takes keyboard focus and is activated; while false
    // it takes none.
    Q_INVOKABLE void acceptKeyboard(bool accept);

    [[nodiscard]] int contentHeight() const { return m_contentHeight; }
    void setContentHeight(int height);
    [[nodiscard]] QVariantList cardRects() const { return m_cardRects; }
    void setCardRects(const QVariantList &rects);

    // The frame the overlay asked for; the window may be taller for its
    // content.
    [[nodiscard]] QRect frame() const override;
    void setFrame(const QRect &frame) override;

Q_SIGNALS:
    void contentHeightChanged();
    void cardRectsChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyDesktopHints();
    void applyHeight();
    void applyShape();

    int m_level = floatingLevel;
    SharingType m_sharingType = SharingType::none;
    int m_requestedHeight = OverlayViewModel::collapsedHeight;
    int m_contentHeight = 0;
    QVariantList m_cardRects;
};
