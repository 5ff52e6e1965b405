#pragma once

#include "App/AppDelegate.h"
#include "Windows/DashboardWindowController.h"
#include "ui/viewtestsupport.h"

#include <QQuickItem>
#include <QTest>

// The dashboard window of a composed program, driven as a user would.
namespace DashboardTest {

inline DashboardWindow *window(AppDelegate &app)
{
    return app.dashboardController()->window();
}

inline QQuickItem *find(AppDelegate &app, const QString &name)
{
    return ViewTest::item(window(app), name);
}

inline bool shown(AppDelegate &app, const QString &name)
{
    return ViewTest::shown(window(app), name);
}

// A click on a window that is not active makes it active first, as the
// window manager does.
inline bool click(AppDelegate &app, const QString &name)
{
    if (!window(app)->isActive()) {
        window(app)->requestActivate();
        if (!QTest::qWaitForWindowActive(window(app))) {
            return false;
        }
    }
    return ViewTest::click(window(app), name);
}

inline QString textOf(AppDelegate &app, const QString &name)
{
    QQuickItem *item = find(app, name);
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

// What QTest's keyClicks does for widgets, for a window.
inline void keyClicks(QWindow *target, const QString &text)
{
    for (const QChar c : text) {
        QTest::keyClick(target, c.toLatin1());
    }
}

// Focuses the field with a click, types into it and, when asked, presses
// Return.
inline bool typeInto(AppDelegate &app, const QString &field, const QString &text, bool enter = true)
{
    if (!click(app, field)) {
        return false;
    }
    keyClicks(window(app), text);
    if (enter) {
        QTest::keyClick(window(app), Qt::Key_Return);
    }
    return true;
}

// Replaces the whole text of a field as a user would: select all, type.
inline bool retype(AppDelegate &app, const QString &field, const QString &text)
{
    if (!click(app, field)) {
        return false;
    }
    QTest::keyClick(window(app), Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(window(app), Qt::Key_Backspace);
    } else {
        keyClicks(window(app), text);
    }
    return true;
}

// Opens a dashboard page by its sidebar row and waits for it.
inline bool openPage(AppDelegate &app, const QString &row, const QString &page)
{
    return click(app, QStringLiteral("sidebarRow") + row) &&
           QTest::qWaitFor([&] { return shown(app, page); }, 5000);
}

} // namespace DashboardTest
