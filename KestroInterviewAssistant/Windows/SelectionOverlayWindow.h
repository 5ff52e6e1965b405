#pragma once

#include "Platform/SelectionOverlay.h"
#include "Windows/SelectionView.h"

#include <QRasterWindow>

class QScreen;

// A frameless, stay-on-top window that covers one screen, dimmed, on which
// the user drags the region to capture. Escape cancels; other keys do
// nothing here.
class SelectionOverlayWindow final : public QRasterWindow, public SelectionOverlay
{
    Q_OBJECT

public:
    explicit SelectionOverlayWindow(QScreen *screen);

    [[nodiscard]] int screenIndex() const override { return m_screenIndex; }
    void orderFront() override;
    void orderOut() override;

    [[nodiscard]] SelectionView &selectionView() { return m_selectionView; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const int m_screenIndex;
    SelectionView m_selectionView;
};

// One overlay for each screen of the application's screen list.
class SelectionOverlayWindowFactory final : public SelectionOverlayFactory
{
public:
    [[nodiscard]] int screenCount() const override;
    [[nodiscard]] std::unique_ptr<SelectionOverlay> createOverlay(int screenIndex) override;
};
