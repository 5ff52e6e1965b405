#pragma once

#include <QRasterWindow>
#include <QString>

// A tool-tip of its own window, so that it can reach past the 48-point bar:
// a small framed text that takes no input and no focus.
class ToolTipWindow final : public QRasterWindow
{
    Q_OBJECT

public:
    static constexpr int maximumTextWidth = 320;

    ToolTipWindow();

    // Shows the text below the anchor rectangle (global coordinates), or
    // above it when the screen ends below.
    void showText(const QString &text, const QRect &anchor, bool dark);

    [[nodiscard]] QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont textFont() const;

    QString m_text;
    bool m_dark = false;
};
