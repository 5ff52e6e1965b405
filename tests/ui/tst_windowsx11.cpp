#include "App/AppDelegate.h"
#include "ViewModels/SettingsViewModel.h"
#include "Windows/DashboardWindowController.h"
#include "Windows/FloatingPanel.h"
#include "app/apptestsupport.h"
#include "ui/viewtestsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

using AppTest::Rig;

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

QList<quint32> windowProperty(xcb_window_t window, const char *name)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection(),
        xcb_get_property(connection(), 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    QList<quint32> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        values = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// The top-level frame the window manager put around a client window, or the
// window itself; the stacking list names clients.
bool hasState(QWindow *window, const char *state)
{
    return windowProperty(xcb_window_t(window->winId()), "_NET_WM_STATE").contains(atom(state));
}

qsizetype stackingIndex(QWindow *window)
{
    return windowProperty(root(), "_NET_CLIENT_LIST_STACKING").indexOf(quint32(window->winId()));
}

void saveScreenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("KESTRO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("KESTRO_X11_WM_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// The tool-tip window on screen, if any.
QWindow *tipWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && (window->flags() & Qt::WindowType_Mask) == Qt::ToolTip) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

// The two windows under a real window manager on X11: where they open, the
// states the window manager is told, what stays above what, and who gets the
// keyboard.
class TestWindowsX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelAndDashboard();
};

void TestWindowsX11::panelAndDashboard()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    AppDelegate &app = rig.launch();
    QVERIFY(rig.signIn());
    FloatingPanel *panel = app.floatingPanel();
    DashboardWindow *dashboard = app.dashboardController()->window();
    QTRY_VERIFY(panel->isExposed());
    QTRY_VERIFY(dashboard->isExposed());

    // The panel: 620 by 48 at the top centre, 54 points below the top of the
    // screen's available area, on every desktop and out of the taskbar.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_COMPARE(panel->frame(),
                 QRect(available.x() + (available.width() - 620) / 2, available.y() + 54, 620, 48));
    QTRY_VERIFY(hasState(panel, "_NET_WM_STATE_SKIP_TASKBAR"));
    QVERIFY(hasState(panel, "_NET_WM_STATE_SKIP_PAGER"));
    QCOMPARE(windowProperty(xcb_window_t(panel->winId()), "_NET_WM_DESKTOP"), QList<quint32>{0xFFFFFFFF});

    // The dashboard: 900 by 620 in the centre, with a taskbar entry.
    QCOMPARE(dashboard->size(), QSize(900, 620));
    QVERIFY(qAbs(dashboard->geometry().center().x() - available.center().x()) <= 1);
    QVERIFY(!hasState(dashboard, "_NET_WM_STATE_SKIP_TASKBAR"));
    saveScreenshot(QStringLiteral("windows-launch"));

    // A video call's window comes to the front and keeps the keyboard when
    // the panel is shown again.
    QRasterWindow call;
    call.setTitle(QStringLiteral("Video call"));
    call.setGeometry(available.adjusted(100, 20, -100, -100));
    call.show();
    call.requestActivate();
    QTRY_VERIFY(call.isActive());
    QTRY_VERIFY(stackingIndex(&call) > stackingIndex(panel));
    app.toggleFloatingPanel();
    QTRY_VERIFY(!panel->isVisible());
    app.toggleFloatingPanel();
    QTRY_VERIFY(panel->isExposed());
    // A time for an activation that must not come.
    QTest::qWait(200);
    QVERIFY(call.isActive());
    QCOMPARE(windowProperty(root(), "_NET_ACTIVE_WINDOW"), QList<quint32>{quint32(call.winId())});

    // Always on top: the panel stays above the call even when the call is
    // raised again.
    QVERIFY(!hasState(panel, "_NET_WM_STATE_ABOVE"));
    app.settingsViewModel()->toggleAlwaysOnTop();
    QTRY_VERIFY(hasState(panel, "_NET_WM_STATE_ABOVE"));
    call.raise();
    call.requestActivate();
    // The call is just below the panel already: a time for the window
    // manager to act on the raise, which must leave the panel above.
    QTest::qWait(200);
    QTRY_VERIFY(stackingIndex(panel) > stackingIndex(&call));
    saveScreenshot(QStringLiteral("windows-panel-above-call"));

    // With the panel above the call, typing into the field: a click gives the panel the keyboard, real key
    // presses reach the field, and a click into the call gives it back.
    QVERIFY(QQuickTest::qWaitForPolish(panel));
    QQuickItem *field = ViewTest::item(panel, QStringLiteral("interviewIdInput"));
    QVERIFY(field);
    const QPoint fieldCentre =
        panel->mapToGlobal(field->mapToScene(QPointF(field->width() / 2, field->height() / 2)).toPoint());
    QVERIFY(xdotool(
        {"mousemove", QString::number(fieldCentre.x()), QString::number(fieldCentre.y()), "click", "1"}));
    QTRY_VERIFY(panel->isActive());
    QVERIFY(xdotool({"type", "--delay", "5", "8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e"}));
    QTRY_COMPARE(app.interviewViewModel()->interviewId(),
                 QStringLiteral("8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e"));
    const QPoint inCall = call.geometry().center();
    QVERIFY(xdotool({"mousemove", QString::number(inCall.x()), QString::number(inCall.y()), "click", "1"}));
    QTRY_VERIFY(call.isActive());
    QTRY_VERIFY(panel->flags() & Qt::WindowDoesNotAcceptFocus);

    // A tool-tip reaches past the 48-point bar: it is a window of its own
    // below the gear.
    QQuickItem *gear = ViewTest::item(panel, QStringLiteral("dashboardButton"));
    const QPoint gearCentre =
        panel->mapToGlobal(gear->mapToScene(QPointF(gear->width() / 2, gear->height() / 2)).toPoint());
    QVERIFY(xdotool({"mousemove", QString::number(gearCentre.x()), QString::number(gearCentre.y())}));
    QTRY_VERIFY(tipWindow() != nullptr);
    QVERIFY(tipWindow()->geometry().bottom() > panel->geometry().top() + 48);
    QVERIFY(tipWindow()->geometry().top() > gearCentre.y());
    saveScreenshot(QStringLiteral("windows-tooltip"));
    QVERIFY(xdotool({"mousemove", QString::number(inCall.x()), QString::number(inCall.y())}));
    QTRY_VERIFY(tipWindow() == nullptr);

    app.settingsViewModel()->toggleAlwaysOnTop();
    QTRY_VERIFY(!hasState(panel, "_NET_WM_STATE_ABOVE"));

    // Without the taskbar-entry setting the dashboard leaves the taskbar too.
    app.settingsViewModel()->toggleAppIconVisibility();
    QTRY_VERIFY(hasState(dashboard, "_NET_WM_STATE_SKIP_TASKBAR"));
    app.settingsViewModel()->toggleAppIconVisibility();
    QTRY_VERIFY(!hasState(dashboard, "_NET_WM_STATE_SKIP_TASKBAR"));

    // The dashboard's close button only hides it.
    dashboard->close();
    QTRY_VERIFY(!dashboard->isVisible());
    app.showDashboard();
    QTRY_VERIFY(dashboard->isExposed());
}

int main(int argc, char *argv[])
{
    const QByteArray display = qgetenv("KESTRO_X11_WM_DISPLAY");
    if (display.isEmpty()) {
        std::puts("SKIP: no X server with a window manager (scripts/test starts one)");
        return 0;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestWindowsX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsx11.moc"
