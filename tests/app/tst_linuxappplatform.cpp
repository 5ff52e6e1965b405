#include "App/LinuxAppPlatform.h"
#include "Windows/DashboardWindowController.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

// The Linux platform's end of the program.
class TestLinuxAppPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terminateEndsTheProgramWhileTheDashboardShows();
};

// The Quit button ends the event loop, also while the dashboard, whose close
// only hides it, is on the screen; a quit the window could refuse would
// leave the program running without a window.
void TestLinuxAppPlatform::terminateEndsTheProgramWhileTheDashboardShows()
{
    LinuxAppPlatform platform;
    DashboardWindow dashboard;
    dashboard.resize(400, 300);
    dashboard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dashboard));

    QTimer::singleShot(0, &dashboard, [&platform] { platform.terminate(); });
    // A bound for the failure: the loop would otherwise run on.
    QTimer::singleShot(10s, &dashboard, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // The window was not asked to close: it still shows until it is destroyed.
    QVERIFY(dashboard.isVisible());
}

QTEST_MAIN(TestLinuxAppPlatform)
#include "tst_linuxappplatform.moc"
