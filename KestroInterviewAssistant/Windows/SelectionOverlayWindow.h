#pragma once

#include "Platform/SelectionOverlay.h"
#include "Windows/SelectionView.h"

#include <QRasterWindow>

class QScreen;

// A frameless, stay-on-top window that covers one screen with the screen's
// picture, dimmed, on which the user drags the region to capture. Escape
// cancels; other keys do nothing here.
class SelectionOverlayWindow final : public QRasterWindow, public SelectionOverlay
{
    Q_OBJECT

public:
    SelectionOverlayWindow(QScreen *screen, std::shared_ptr<const ScreenPicture> background);

    [[nodiscard]] int screenIndex() const override { return m_screenIndex; }
    void orderFront() override;
    void orderOut() override;

    [[nodiscard]] SelectionView &selectionView() { return m_selectionView; }
    [[nodiscard]] const ScreenPicture *background() const { return m_background.get(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const int m_screenIndex;
    const std::shared_ptr<const ScreenPicture> m_background;
    SelectionView m_selectionView;
};

// One overlay for each screen of the application's screen list.
class SelectionOverlayWindowFactory final : public SelectionOverlayFactory
{
public:
    [[nodiscard]] int screenCount() const override;
    [[nodiscard]] std::unique_ptr<SelectionOverlay>
    createOverlay(int screenIndex, std::shared_ptr<const ScreenPicture> background) override;
};
