#include "Platform/Linux/QtLocalKeyMonitor.h"
#include "Platform/Linux/X11GlobalKeyMonitor.h"
#include "Services/ShortcutService.h"
#include "Services/UserDefaults.h"
#include "fakes/FakeKeyMonitor.h"
#include "fakes/RecordingShortcutDelegate.h"

#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

Q_DECLARE_METATYPE(std::optional<KeyEvent>)

namespace {

// What has the focus inside a window: text input or not.
class FocusObject final : public QObject
{
public:
    bool takesText = false;

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::InputMethodQuery) {
            auto *query = static_cast<QInputMethodQueryEvent *>(event);
            query->setValue(Qt::ImEnabled, takesText);
            return true;
        }
        return QObject::event(event);
    }
};

bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
}

// A window of ours that records the keys that reach it, modifier keys left out.
class KeyWindow final : public QWindow
{
public:
    FocusObject focus;
    QList<int> pressed;
    QList<int> released;

    QObject *focusObject() const override { return const_cast<FocusObject *>(&focus); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!isModifierKey(event->key())) {
            pressed << event->key();
        }
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        if (!isModifierKey(event->key())) {
            released << event->key();
        }
    }
};

KeyEvent expected(KeyCode code, KeyModifiers modifiers, const QString &characters, bool isRepeat = false)
{
    KeyEvent event;
    event.keyCode = code;
    event.modifiers = modifiers;
    event.characters = characters;
    event.isRepeat = isRepeat;
    return event;
}

} // namespace

class TestQtLocalKeyMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void keyEventFrom_data();
    void keyEventFrom();
    void withheldKeysStopAtTheWindow();
    void onlyWindowsAreWatched();
    void removedHandlerIsNotCalled();
    void textFieldKeepsPlainSpace_data();
    void textFieldKeepsPlainSpace();
    void noGlobalMonitorOffX11();

private:
    KeyWindow m_window;
};

void TestQtLocalKeyMonitor::initTestCase()
{
    m_window.resize(100, 100);
    m_window.show();
    m_window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
}

void TestQtLocalKeyMonitor::keyEventFrom_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("qtModifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<std::optional<KeyEvent>>("event");

    const KeyModifiers none;
    QTest::newRow("ctrl is command") << int(Qt::Key_D)
                                     << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)
                                     << false
                                     << std::optional(expected(
                                            KeyCode::other, KeyModifier::command | KeyModifier::shift, "d"));
    QTest::newRow("alt is option") << int(Qt::Key_X) << Qt::KeyboardModifiers(Qt::AltModifier) << false
                                   << std::optional(expected(KeyCode::other, KeyModifier::option, "x"));
    QTest::newRow("super is control") << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::MetaModifier) << false
                                      << std::optional(expected(KeyCode::up, KeyModifier::control, {}));
    QTest::newRow("backslash") << int(Qt::Key_Backslash) << Qt::KeyboardModifiers(Qt::ControlModifier)
                               << false
                               << std::optional(expected(KeyCode::other, KeyModifier::command, "\\"));
    QTest::newRow("space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false
                           << std::optional(expected(KeyCode::space, none, " "));
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false
                                  << std::optional(expected(KeyCode::returnKey, KeyModifier::numericPad, {}));
    QTest::newRow("escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false
                            << std::optional(expected(KeyCode::escape, none, {}));
    QTest::newRow("backtab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false
                             << std::optional(expected(KeyCode::tab, KeyModifier::shift, {}));
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << false
                               << std::optional(expected(KeyCode::backspace, none, {}));
    QTest::newRow("function key") << int(Qt::Key_F5) << Qt::KeyboardModifiers() << false
                                  << std::optional(expected(KeyCode::other, none, {}));
    QTest::newRow("repeat") << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::ControlModifier) << true
                            << std::optional(expected(KeyCode::left, KeyModifier::command, {}, true));
    QTest::newRow("ctrl alone") << int(Qt::Key_Control) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                << std::optional<KeyEvent>();
    QTest::newRow("caps lock alone") << int(Qt::Key_CapsLock) << Qt::KeyboardModifiers() << false
                                     << std::optional<KeyEvent>();
}

void TestQtLocalKeyMonitor::keyEventFrom()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, qtModifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(std::optional<KeyEvent>, event);

    const QKeyEvent qtEvent(QEvent::KeyPress, key, qtModifiers, QString(), autoRepeat);
    QCOMPARE(QtLocalKeyMonitor::keyEventFrom(qtEvent), event);
}

void TestQtLocalKeyMonitor::withheldKeysStopAtTheWindow()
{
    QtLocalKeyMonitor monitor;
    QList<KeyEvent> downs;
    int ups = 0;
    auto down = monitor.addMonitor(KeyEventType::keyDown, [&](const KeyEvent &event) {
        downs << event;
        return event.characters == QLatin1String("w") ? KeyEventDisposition::withhold
                                                      : KeyEventDisposition::passOn;
    });
    auto up = monitor.addMonitor(KeyEventType::keyUp, [&](const KeyEvent &) {
        ++ups;
        return KeyEventDisposition::passOn;
    });
    m_window.pressed.clear();
    m_window.released.clear();

    QTest::keyClick(&m_window, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(&m_window, Qt::Key_Q);
    QCOMPARE(downs.size(), 2);
    QCOMPARE(downs.first(), expected(KeyCode::other, KeyModifier::command, "w"));
    QCOMPARE(ups, 2);
    QCOMPARE(m_window.pressed, QList<int>{Qt::Key_Q});
    QCOMPARE(m_window.released, (QList<int>{Qt::Key_W, Qt::Key_Q}));
}

void TestQtLocalKeyMonitor::onlyWindowsAreWatched()
{
    QtLocalKeyMonitor monitor;
    int calls = 0;
    auto down = monitor.addMonitor(KeyEventType::keyDown, [&](const KeyEvent &) {
        ++calls;
        return KeyEventDisposition::withhold;
    });
    // The same press travelling on to something inside the window.
    QObject item;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&item, &press);
    QCOMPARE(calls, 0);
}

void TestQtLocalKeyMonitor::removedHandlerIsNotCalled()
{
    QtLocalKeyMonitor monitor;
    int calls = 0;
    auto down = monitor.addMonitor(KeyEventType::keyDown, [&](const KeyEvent &) {
        ++calls;
        return KeyEventDisposition::withhold;
    });
    down.reset();
    m_window.pressed.clear();
    QTest::keyClick(&m_window, Qt::Key_A);
    QCOMPARE(calls, 0);
    QCOMPARE(m_window.pressed, QList<int>{Qt::Key_A});
}

void TestQtLocalKeyMonitor::textFieldKeepsPlainSpace_data()
{
    QTest::addColumn<bool>("textField");
    QTest::addColumn<Qt::KeyboardModifiers>("qtModifiers");
    QTest::addColumn<bool>("fires");

    QTest::newRow("text field, plain space") << true << Qt::KeyboardModifiers() << false;
    QTest::newRow("text field, ctrl+space") << true << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("no text field, plain space") << false << Qt::KeyboardModifiers() << true;
}

void TestQtLocalKeyMonitor::textFieldKeepsPlainSpace()
{
    QFETCH(bool, textField);
    QFETCH(Qt::KeyboardModifiers, qtModifiers);
    QFETCH(bool, fires);

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("com.kestro.vettora.conf")));
    QtLocalKeyMonitor local;
    FakeGlobalKeyMonitor global;
    RecordingShortcutDelegate delegate;
    ShortcutService service(&delegate, defaults, global, local);
    ShortcutsConfig config = ShortcutsConfig::defaults();
    if (qtModifiers != Qt::NoModifier) {
        config.bindings[QStringLiteral("manual_send_stop")].key = QStringLiteral("CmdOrCtrl+Space");
    }
    service.setConfig(config);
    service.registerAll();

    m_window.focus.takesText = textField;
    m_window.pressed.clear();
    QTest::keyClick(&m_window, Qt::Key_Space, qtModifiers);
    m_window.focus.takesText = false;

    QCOMPARE(delegate.actions, fires ? QList{ShortcutAction::manualSendStop} : QList<ShortcutAction>());
    QCOMPARE(m_window.pressed, fires ? QList<int>() : QList<int>{Qt::Key_Space});
}

void TestQtLocalKeyMonitor::noGlobalMonitorOffX11()
{
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("Global shortcuts are off")));
    const std::unique_ptr<GlobalKeyMonitor> monitor = makeGlobalKeyMonitor();
    QVERIFY(monitor->addMonitor(KeyEventType::keyDown, [](const KeyEvent &) {}) == nullptr);
    QVERIFY(monitor->addMonitor(KeyEventType::keyUp, [](const KeyEvent &) {}) == nullptr);
}

QTEST_MAIN(TestQtLocalKeyMonitor)
#include "tst_qtlocalkeymonitor.moc"
