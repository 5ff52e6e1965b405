#include "Services/DatabaseService.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"
#include "ViewModels/OverlayViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "fakes/InMemoryKeychain.h"
#include "fakes/RecordingWindowSystem.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A panel frame that only remembers what it was given.
class RecordedFrame final : public PanelFrame
{
public:
    explicit RecordedFrame(QRect frame)
        : m_frame(frame)
    {}
    [[nodiscard]] QRect frame() const override { return m_frame; }
    void setFrame(const QRect &frame) override
    {
        m_frame = frame;
        ++sets;
    }
    int sets = 0;

private:
    QRect m_frame;
};

// The overlay view model with what it is made with; it uses neither.
struct Fixture
{
    QTemporaryDir dir;
    DatabaseService database{dir.path()};
    InMemoryKeychain keychain;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.conf"))};
    RecordingWindowSystem windowSystem;
    FakeLoginItem loginItem;
    SettingsViewModel settings{database, keychain, defaults, windowSystem, loginItem};
    WebSocketService webSocket;
    OverlayViewModel overlay{webSocket, settings};
};

} // namespace

// The overlay's one resizing rule and its drag area.
class TestOverlayViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resizingKeepsTheTopEdge();
    void withoutAPanelOnlyTheHeightChanges();
    void dragArea_data();
    void dragArea();
};

void TestOverlayViewModel::resizingKeepsTheTopEdge()
{
    Fixture f;
    OverlayViewModel &overlay = f.overlay;
    // A panel whose top edge lies 54 points below the top of the screen.
    RecordedFrame panel(QRect(410, 54, 620, 48));
    overlay.setPanel(&panel);
    QSignalSpy height(&overlay, &OverlayViewModel::panelHeightChanged);

    overlay.collapsePanel();
    QCOMPARE(height.count(), 0);
    QCOMPARE(panel.sets, 0);

    overlay.expandPanel();
    QCOMPARE(overlay.panelHeight(), 700.0);
    QCOMPARE(panel.frame(), QRect(410, 54, 620, 700));
    overlay.expandPanel();
    QCOMPARE(height.count(), 1);
    QCOMPARE(panel.sets, 1);

    // Moved by the user while expanded: it shrinks towards its own top edge.
    panel.setFrame(QRect(100, 300, 620, 700));
    overlay.collapsePanel();
    QCOMPARE(panel.frame(), QRect(100, 300, 620, 48));
    QCOMPARE(overlay.panelHeight(), 48.0);
}

void TestOverlayViewModel::withoutAPanelOnlyTheHeightChanges()
{
    Fixture f;
    OverlayViewModel &overlay = f.overlay;
    overlay.expandPanel();
    QCOMPARE(overlay.panelHeight(), 700.0);

    // The panel exists by now: the same target changes nothing, the other
    // one resizes it.
    RecordedFrame panel(QRect(0, 0, 620, 48));
    overlay.setPanel(&panel);
    overlay.expandPanel();
    QCOMPARE(panel.sets, 0);
    overlay.collapsePanel();
    QCOMPARE(panel.frame(), QRect(0, 0, 620, 48));
    QCOMPARE(panel.sets, 1);
}

void TestOverlayViewModel::dragArea_data()
{
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("drags");
    QTest::newRow("top edge") << 0.0 << true;
    QTest::newRow("just inside the bar") << 47.9 << true;
    QTest::newRow("48 points below the top") << 48.0 << false;
    QTest::newRow("in the area below") << 100.0 << false;
}

void TestOverlayViewModel::dragArea()
{
    QFETCH(double, y);
    QFETCH(bool, drags);
    QCOMPARE(OverlayViewModel::startsDrag(y), drags);
}

QTEST_GUILESS_MAIN(TestOverlayViewModel)
#include "tst_overlayviewmodel.moc"
