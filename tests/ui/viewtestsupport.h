#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <QtQuickTest/quicktest.h>
#include <algorithm>
#include <functional>

// Helpers for the tests that drive the real views: find an item by its
// objectName, click it as a user would, and keep a picture of the window for
// a person to look at.
namespace ViewTest {

// Through the visual tree: what a Repeater makes has no object parent there.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

inline QQuickItem *item(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

// Visible on screen: the item and every item above it.
inline bool shown(QQuickWindow *window, const QString &name)
{
    QQuickItem *found = item(window, name);
    return found && found->isVisible() && found->opacity() > 0 && found->width() > 0;
}

// What the user sees of it: shown, wholly inside every clipping item above
// it, and no view around it scrolled past the ends of its content (which
// leaves empty space where the content should start).
inline bool inSight(QQuickWindow *window, const QString &name)
{
    if (!shown(window, name)) {
        return false;
    }
    QQuickItem *found = item(window, name);
    for (QQuickItem *above = found->parentItem(); above; above = above->parentItem()) {
        if (above->clip()) {
            const QRectF area = found->mapRectToItem(above, QRectF(0, 0, found->width(), found->height()));
            if (!QRectF(0, 0, above->width(), above->height())
                     .adjusted(-0.5, -0.5, 0.5, 0.5)
                     .contains(area)) {
                return false;
            }
        }
        if (above->inherits("QQuickFlickable")) {
            const double contentY = above->property("contentY").toDouble();
            const double start = above->property("originY").toDouble();
            const double end =
                start + std::max(0.0, above->property("contentHeight").toDouble() - above->height());
            if (contentY < start - 0.5 || contentY > end + 0.5) {
                return false;
            }
        }
    }
    return true;
}

// Scrolls every view around the item so that the item is in sight, as the
// user would with the wheel before clicking it.
inline void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *above = item->parentItem(); above; above = above->parentItem()) {
        if (!above->inherits("QQuickFlickable")) {
            continue;
        }
        auto *content = above->property("contentItem").value<QQuickItem *>();
        const double top = item->mapToItem(content, QPointF(0, 0)).y();
        const double bottom = top + item->height();
        const double contentY = above->property("contentY").toDouble();
        const double visible = above->height();
        const double maximum = std::max(0.0, above->property("contentHeight").toDouble() - visible);
        if (top < contentY) {
            above->setProperty("contentY", std::clamp(top, 0.0, maximum));
        } else if (bottom > contentY + visible) {
            above->setProperty("contentY", std::clamp(bottom - visible, 0.0, maximum));
        }
    }
}

inline bool click(QQuickWindow *window, const QString &name)
{
    // Where the item sits is settled once the window has laid it out.
    if (!QQuickTest::qWaitForPolish(window)) {
        return false;
    }
    QQuickItem *found = item(window, name);
    if (!found || !found->isVisible() || !found->isEnabled()) {
        return false;
    }
    scrollIntoView(found);
    if (!QQuickTest::qWaitForPolish(window)) {
        return false;
    }
    const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// Paints what might lie behind the overlay on a video call.
inline void paintBackdrop(QPainter &painter, const QRect &area, bool dark)
{
    QLinearGradient backdrop(area.topLeft(), area.bottomRight());
    backdrop.setColorAt(0, dark ? QColor(0x24, 0x3b, 0x55) : QColor(0xd8, 0xe4, 0xef));
    backdrop.setColorAt(1, dark ? QColor(0x14, 0x1e, 0x30) : QColor(0xf3, 0xf0, 0xe8));
    painter.fillRect(area, backdrop);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor(0x6d, 0x8b, 0xa8) : QColor(0x9a, 0xab, 0xbb));
    const QPointF face(area.x() + area.width() * 0.55, area.y() + 150);
    painter.drawEllipse(face, 70, 85);
    painter.drawRoundedRect(QRectF(face.x() - 130, face.y() + 95, 260, 220), 100, 100);
    painter.setBrush(dark ? QColor(0xe8, 0xb4, 0x5a) : QColor(0xc0, 0x6a, 0x3a));
    painter.drawRect(QRectF(area.x() + 60, area.y() + 30, 180, 14));
    painter.drawRect(QRectF(area.x() + 60, area.y() + 60, 120, 14));
}

// A window of that backdrop under the panel, for pictures of the real screen.
class Backdrop : public QRasterWindow
{
public:
    bool dark = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintBackdrop(painter, QRect(QPoint(0, 0), size()), dark);
    }
};

// Waits until the picture that grab() takes has stayed the same for longer
// than the views' longest animation (Theme.fadeAnimation, 200 ms), so that a
// screenshot shows the state the test reached and not a moment of its
// transition; at most 3 s (a turning spinner never stays the same). Returns
// that picture (after 3 s, the last one taken).
inline QImage waitForStillPicture(const std::function<QImage()> &grab)
{
    QImage last = grab();
    QElapsedTimer unchanged;
    unchanged.start();
    (void)QTest::qWaitFor(
        [&] {
            QImage now = grab();
            if (now != last) {
                last = std::move(now);
                unchanged.restart();
                return false;
            }
            return unchanged.elapsed() > 250;
        },
        3000);
    return last;
}

// The window's picture, when KESTRO_SCREENSHOT_DIR names a folder: on X11
// the screen itself around the window (a compositor shows what lies behind
// it), elsewhere the window's own picture over a painted backdrop.
inline void screenshot(QQuickWindow *window, const QString &name, bool darkBackdrop = true)
{
    const QString folder = qEnvironmentVariable("KESTRO_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    (void)QQuickTest::qWaitForPolish(window);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        static Backdrop *backdrop = nullptr;
        if (!backdrop) {
            backdrop = new Backdrop;
            backdrop->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        }
        const bool wasActive = window->isActive();
        backdrop->dark = darkBackdrop;
        backdrop->setGeometry(window->geometry().adjusted(-20, -20, 20, 20));
        backdrop->show();
        backdrop->update();
        window->raise();
        (void)QTest::qWaitForWindowExposed(backdrop);
        const QRect area = window->geometry().adjusted(-20, -20, 20, 20);
        const auto screen = [&area] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .toImage();
        };
        waitForStillPicture(screen).save(file);
        // Showing the backdrop may have moved the desktop's focus.
        if (wasActive && !window->isActive()) {
            window->requestActivate();
            (void)QTest::qWaitForWindowActive(window);
        }
        return;
    }
    const QImage picture = waitForStillPicture([window] { return window->grabWindow(); });
    QImage canvas(picture.size() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    paintBackdrop(painter, canvas.rect(), darkBackdrop);
    painter.drawImage(QPoint(20, 20), picture);
    painter.end();
    canvas.save(file);
}

} // namespace ViewTest
