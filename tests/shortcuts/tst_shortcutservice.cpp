#include "Services/ShortcutService.h"
#include "Services/UserDefaults.h"
#include "fakes/FakeKeyMonitor.h"
#include "fakes/FakeKeyRepeatTimer.h"
#include "fakes/RecordingShortcutDelegate.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(KeyEvent)
Q_DECLARE_METATYPE(ShortcutsConfig)
Q_DECLARE_METATYPE(ShortcutBinding)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

KeyEvent key(KeyCode code, KeyModifiers modifiers = {}, const QString &characters = {}, bool isRepeat = false)
{
    KeyEvent event;
    event.keyCode = code;
    event.modifiers = modifiers;
    event.characters = characters;
    event.isRepeat = isRepeat;
    return event;
}

KeyEvent character(const QString &characters, KeyModifiers modifiers = {}, bool isRepeat = false)
{
    return key(KeyCode::other, modifiers, characters, isRepeat);
}

constexpr KeyModifiers cmd = KeyModifier::command;
const KeyEvent cmdUp = key(KeyCode::up, cmd);
const KeyEvent plainSpace = key(KeyCode::space, {}, QStringLiteral(" "));

// A service on a user-defaults file of its own, with hand-fed monitors and timers.
struct ShortcutFixture
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("com.kestro.vettora.conf"));
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path);
    FakeGlobalKeyMonitor global;
    FakeLocalKeyMonitor local;
    FakeKeyRepeatTimers timers;
    std::unique_ptr<RecordingShortcutDelegate> delegate = std::make_unique<RecordingShortcutDelegate>();

    std::unique_ptr<ShortcutService> make()
    {
        return std::make_unique<ShortcutService>(delegate.get(), *defaults, global, local, timers.factory());
    }
    std::unique_ptr<ShortcutService> registered()
    {
        auto service = make();
        service->registerAll();
        return service;
    }
    [[nodiscard]] QList<ShortcutAction> fired() const { return delegate->actions; }
};

} // namespace

class TestShortcutService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matching_data();
    void matching();
    void loading_data();
    void loading();
    void savedConfigComesBack();
    void assigningConfigStoresNothing();
    void updateBinding_data();
    void updateBinding();
    void registerAllReplacesTheMonitors();
    void missingGlobalMonitorLeavesTheLocalOnes();
    void globalPressFiresOnce();
    void localPressIsWithheldWhenMatched();
    void textInputKeepsPlainKeys_data();
    void textInputKeepsPlainKeys();
    void skippedBindings_data();
    void skippedBindings();
    void sharedAcceleratorFiresOneAction();
    void moveRepeatsUntilAnyKeyUp();
    void otherKeyUpStopsAndNextRepeatRestarts();
    void nonMoveActionIgnoresRepeats();
    void unregisterStopsRepeats();
    void goneDelegateTriggersNothing();
    void destroyedServiceRemovesItsMonitors();
};

void TestShortcutService::matching_data()
{
    QTest::addColumn<QString>("accelerator");
    QTest::addColumn<KeyEvent>("event");
    QTest::addColumn<bool>("matches");

    const KeyModifiers shift = KeyModifier::shift;
    const KeyModifiers ctrl = KeyModifier::control;
    const KeyModifiers option = KeyModifier::option;
    const KeyModifiers caps = KeyModifier::capsLock;

    QTest::newRow("cmd+up") << "CmdOrCtrl+Up" << cmdUp << true;
    QTest::newRow("control is not cmdorctrl") << "CmdOrCtrl+Up" << key(KeyCode::up, ctrl) << false;
    QTest::newRow("extra option") << "CmdOrCtrl+Up" << key(KeyCode::up, cmd | option) << false;
    QTest::newRow("extra shift") << "CmdOrCtrl+Up" << key(KeyCode::up, cmd | shift) << false;
    QTest::newRow("missing cmd") << "CmdOrCtrl+Up" << key(KeyCode::up) << false;
    QTest::newRow("other arrow") << "CmdOrCtrl+Up" << key(KeyCode::down, cmd) << false;
    QTest::newRow("pad and function flags ignored")
        << "CmdOrCtrl+Up" << key(KeyCode::up, cmd | KeyModifier::numericPad | KeyModifier::function) << true;
    QTest::newRow("cmd word") << "Cmd+Down" << key(KeyCode::down, cmd) << true;
    QTest::newRow("letter") << "CmdOrCtrl+Shift+D" << character("d", cmd | shift) << true;
    QTest::newRow("letter with caps lock")
        << "CmdOrCtrl+Shift+D" << character("D", cmd | shift | caps) << true;
    QTest::newRow("letter without shift") << "CmdOrCtrl+Shift+D" << character("d", cmd) << false;
    QTest::newRow("other letter") << "CmdOrCtrl+Shift+D" << character("s", cmd | shift) << false;
    QTest::newRow("upper-case accelerator") << "CMDORCTRL+SHIFT+S" << character("s", cmd | shift) << true;
    QTest::newRow("ctrl word") << "Ctrl+K" << character("k", ctrl) << true;
    QTest::newRow("control word") << "Control+K" << character("k", ctrl) << true;
    QTest::newRow("ctrl wants control, not cmd") << "Ctrl+K" << character("k", cmd) << false;
    QTest::newRow("alt") << "Alt+X" << character("x", option) << true;
    QTest::newRow("option") << "Option+X" << character("x", option) << true;
    QTest::newRow("every modifier") << "Cmd+Ctrl+Alt+Shift+X" << character("x", cmd | ctrl | option | shift)
                                    << true;
    QTest::newRow("backslash character") << "CmdOrCtrl+\\" << character("\\", cmd) << true;
    QTest::newRow("backslash word") << "CmdOrCtrl+Backslash" << character("\\", cmd) << true;
    QTest::newRow("backslash wants the character") << "CmdOrCtrl+\\" << character("|", cmd) << false;
    QTest::newRow("space by code") << "space" << plainSpace << true;
    QTest::newRow("space character on another key") << "space" << character(" ") << false;
    QTest::newRow("space with cmd") << "space" << key(KeyCode::space, cmd, " ") << false;
    QTest::newRow("space with shift") << "space" << key(KeyCode::space, shift, " ") << false;
    QTest::newRow("space with caps lock") << "space" << key(KeyCode::space, caps, " ") << true;
    QTest::newRow("enter") << "Shift+Enter" << key(KeyCode::returnKey, shift) << true;
    QTest::newRow("return") << "Return" << key(KeyCode::returnKey) << true;
    QTest::newRow("escape") << "Escape" << key(KeyCode::escape) << true;
    QTest::newRow("esc") << "Esc" << key(KeyCode::escape) << true;
    QTest::newRow("tab") << "Alt+Tab" << key(KeyCode::tab, option) << true;
    QTest::newRow("delete") << "Cmd+Delete" << key(KeyCode::backspace, cmd) << true;
    QTest::newRow("backspace") << "Cmd+Backspace" << key(KeyCode::backspace, cmd) << true;
    QTest::newRow("named key wants its code") << "Tab" << character("\t") << false;
    QTest::newRow("empty pieces dropped") << "CmdOrCtrl++Up" << cmdUp << true;
    QTest::newRow("ends with a modifier") << "CmdOrCtrl+Shift" << key(KeyCode::other, cmd | shift) << false;
    QTest::newRow("empty accelerator, silent key") << "" << key(KeyCode::up) << false;
    QTest::newRow("empty accelerator, modifier key") << "" << key(KeyCode::other) << false;
    QTest::newRow("only plus signs") << "++" << key(KeyCode::other) << false;
}

void TestShortcutService::matching()
{
    QFETCH(QString, accelerator);
    QFETCH(KeyEvent, event);
    QFETCH(bool, matches);
    QCOMPARE(ShortcutService::matchesEvent(event, accelerator), matches);
}

void TestShortcutService::loading_data()
{
    QTest::addColumn<std::optional<QByteArray>>("stored");
    QTest::addColumn<ShortcutsConfig>("expected");

    ShortcutsConfig few;
    few.bindings.insert(QStringLiteral("screenshot"),
                        {QStringLiteral("screenshot"), QStringLiteral("F1"), false});

    QTest::newRow("nothing stored") << std::optional<QByteArray>() << ShortcutsConfig::defaults();
    QTest::newRow("not JSON") << std::optional<QByteArray>("{bindings") << ShortcutsConfig::defaults();
    QTest::newRow("binding without enabled")
        << std::optional<QByteArray>(R"({"bindings":{"screenshot":{"action":"screenshot","key":"F1"}}})")
        << ShortcutsConfig::defaults();
    QTest::newRow("fewer bindings, used as they are") << std::optional<QByteArray>(few.toJsonData()) << few;
}

void TestShortcutService::loading()
{
    QFETCH(std::optional<QByteArray>, stored);
    QFETCH(ShortcutsConfig, expected);

    ShortcutFixture f;
    if (stored) {
        f.defaults->setData(QStringLiteral("shortcuts_config"), *stored);
    }
    auto service = f.make();
    QCOMPARE(service->config(), expected);
    // Loading writes nothing back, also when it fell back to the defaults.
    QCOMPARE(f.defaults->data(QStringLiteral("shortcuts_config")), stored);
    QCOMPARE(f.global.installed() + f.local.installed(), 0);
}

void TestShortcutService::savedConfigComesBack()
{
    ShortcutFixture f;
    auto service = f.make();
    ShortcutsConfig changed = ShortcutsConfig::defaults();
    changed.bindings[QStringLiteral("toggle_window")].key = QStringLiteral("Alt+W");
    service->setConfig(changed);
    service->saveConfig();

    f.defaults = std::make_unique<UserDefaults>(f.path);
    QCOMPARE(f.make()->config(), changed);
}

void TestShortcutService::assigningConfigStoresNothing()
{
    ShortcutFixture f;
    auto service = f.make();
    QSignalSpy changed(service.get(), &ShortcutService::configChanged);
    service->setConfig(ShortcutsConfig{});
    service->setConfig(ShortcutsConfig{});
    QCOMPARE(changed.count(), 2);
    QCOMPARE(service->config(), ShortcutsConfig{});
    QVERIFY(!f.defaults->contains(QStringLiteral("shortcuts_config")));
}

void TestShortcutService::updateBinding_data()
{
    QTest::addColumn<ShortcutsConfig>("start");
    QTest::addColumn<std::optional<QString>>("newKey");
    QTest::addColumn<std::optional<bool>>("enabled");
    QTest::addColumn<ShortcutBinding>("expected");

    const QString raw = QStringLiteral("system_audio");
    QTest::newRow("switch off keeps the key")
        << ShortcutsConfig::defaults() << std::optional<QString>() << std::optional<bool>(false)
        << ShortcutBinding{raw, QStringLiteral("CmdOrCtrl+Shift+M"), false};
    QTest::newRow("new key keeps the flag")
        << ShortcutsConfig::defaults() << std::optional<QString>(QStringLiteral("Alt+M"))
        << std::optional<bool>() << ShortcutBinding{raw, QStringLiteral("Alt+M"), true};
    QTest::newRow("missing binding, no key")
        << ShortcutsConfig{} << std::optional<QString>() << std::optional<bool>()
        << ShortcutBinding{raw, QString(), true};
    QTest::newRow("missing binding, switched off")
        << ShortcutsConfig{} << std::optional<QString>() << std::optional<bool>(false)
        << ShortcutBinding{raw, QString(), false};
    QTest::newRow("missing binding with a key")
        << ShortcutsConfig{} << std::optional<QString>(QStringLiteral("Alt+M")) << std::optional<bool>()
        << ShortcutBinding{raw, QStringLiteral("Alt+M"), true};
}

void TestShortcutService::updateBinding()
{
    QFETCH(ShortcutsConfig, start);
    QFETCH(std::optional<QString>, newKey);
    QFETCH(std::optional<bool>, enabled);
    QFETCH(ShortcutBinding, expected);

    ShortcutFixture f;
    auto service = f.make();
    service->setConfig(start);
    QSignalSpy changed(service.get(), &ShortcutService::configChanged);
    service->updateBinding(ShortcutAction::systemAudio, newKey, enabled);

    ShortcutsConfig wanted = start;
    wanted.bindings.insert(QStringLiteral("system_audio"), expected);
    QCOMPARE(service->config(), wanted);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.defaults->data(QStringLiteral("shortcuts_config")), std::optional(wanted.toJsonData()));

    // A binding without a key never fires.
    service->registerAll();
    f.global.keyDown(newKey ? character(QStringLiteral("m"), KeyModifier::option) : key(KeyCode::other));
    const bool fires = expected.enabled && !expected.key.isEmpty();
    QCOMPARE(f.fired(), fires ? QList{ShortcutAction::systemAudio} : QList<ShortcutAction>());
}

void TestShortcutService::registerAllReplacesTheMonitors()
{
    ShortcutFixture f;
    auto service = f.make();
    service->registerAll();
    service->registerAll();
    QCOMPARE(f.global.installed(KeyEventType::keyDown), 1);
    QCOMPARE(f.global.installed(KeyEventType::keyUp), 1);
    QCOMPARE(f.local.installed(KeyEventType::keyDown), 1);
    QCOMPARE(f.local.installed(KeyEventType::keyUp), 1);

    f.global.keyDown(plainSpace);
    QCOMPARE(f.fired(), QList{ShortcutAction::manualSendStop});

    service->unregisterAll();
    QCOMPARE(f.global.installed() + f.local.installed(), 0);
    f.global.keyDown(plainSpace);
    QCOMPARE(f.fired().size(), 1);
}

void TestShortcutService::missingGlobalMonitorLeavesTheLocalOnes()
{
    ShortcutFixture f;
    f.global.refuse = true;
    auto service = f.registered();
    QCOMPARE(f.local.installed(), 2);
    QCOMPARE(f.local.keyDown(character(QStringLiteral("s"), cmd | KeyModifier::shift)),
             KeyEventDisposition::withhold);
    QCOMPARE(f.fired(), QList{ShortcutAction::screenshot});
}

void TestShortcutService::globalPressFiresOnce()
{
    ShortcutFixture f;
    auto service = f.registered();
    f.global.keyDown(character(QStringLiteral("d"), cmd | KeyModifier::shift));
    f.global.keyUp();
    f.global.keyDown(character(QStringLiteral("\\"), cmd));
    f.global.keyDown(character(QStringLiteral("q"), cmd));
    QCOMPARE(f.fired(), (QList{ShortcutAction::toggleDashboard, ShortcutAction::toggleWindow}));
}

void TestShortcutService::localPressIsWithheldWhenMatched()
{
    ShortcutFixture f;
    auto service = f.registered();
    QCOMPARE(f.local.keyDown(plainSpace), KeyEventDisposition::withhold);
    QCOMPARE(f.local.keyDown(character(QStringLiteral("q"), cmd)), KeyEventDisposition::passOn);
    QCOMPARE(f.local.keyUp(), KeyEventDisposition::passOn);
    QCOMPARE(f.fired(), QList{ShortcutAction::manualSendStop});
}

void TestShortcutService::textInputKeepsPlainKeys_data()
{
    QTest::addColumn<KeyEvent>("event");
    QTest::addColumn<KeyEventDisposition>("disposition");
    QTest::addColumn<QList<ShortcutAction>>("fired");

    QTest::newRow("plain space is text")
        << plainSpace << KeyEventDisposition::passOn << QList<ShortcutAction>();
    QTest::newRow("cmd+space is matched") << key(KeyCode::space, cmd, " ") << KeyEventDisposition::withhold
                                          << QList{ShortcutAction::manualSendStop};
    QTest::newRow("shift counts as a modifier") << key(KeyCode::space, KeyModifier::shift, " ")
                                                << KeyEventDisposition::passOn << QList<ShortcutAction>();
    QTest::newRow("shortcut with modifiers")
        << character(QStringLiteral("i"), cmd | KeyModifier::shift) << KeyEventDisposition::withhold
        << QList{ShortcutAction::focusInput};
}

void TestShortcutService::textInputKeepsPlainKeys()
{
    QFETCH(KeyEvent, event);
    QFETCH(KeyEventDisposition, disposition);
    QFETCH(QList<ShortcutAction>, fired);

    ShortcutFixture f;
    auto service = f.make();
    ShortcutsConfig config = ShortcutsConfig::defaults();
    config.bindings[QStringLiteral("manual_send_stop")].key = QStringLiteral("CmdOrCtrl+Space");
    service->setConfig(config);
    service->registerAll();

    event.textInputHasFocus = true;
    QCOMPARE(f.local.keyDown(event), disposition);
    QCOMPARE(f.fired(), fired);
}

void TestShortcutService::skippedBindings_data()
{
    QTest::addColumn<ShortcutsConfig>("config");

    ShortcutsConfig disabled;
    disabled.bindings.insert(QStringLiteral("screenshot"),
                             {QStringLiteral("screenshot"), QStringLiteral("F"), false});
    ShortcutsConfig unknown;
    unknown.bindings.insert(QStringLiteral("Screenshot"),
                            {QStringLiteral("screenshot"), QStringLiteral("F"), true});
    QTest::newRow("disabled, accelerator unused elsewhere") << disabled;
    QTest::newRow("key that is no action") << unknown;
}

void TestShortcutService::skippedBindings()
{
    QFETCH(ShortcutsConfig, config);
    ShortcutFixture f;
    auto service = f.make();
    service->setConfig(config);
    service->registerAll();
    f.global.keyDown(character(QStringLiteral("f")));
    QCOMPARE(f.local.keyDown(character(QStringLiteral("f"))), KeyEventDisposition::passOn);
    QVERIFY(f.fired().isEmpty());
}

void TestShortcutService::sharedAcceleratorFiresOneAction()
{
    ShortcutFixture f;
    auto service = f.make();
    ShortcutsConfig config = ShortcutsConfig::defaults();
    config.bindings[QStringLiteral("screenshot")].key = QStringLiteral("CmdOrCtrl+Shift+A");
    service->setConfig(config);
    service->registerAll();
    f.global.keyDown(character(QStringLiteral("a"), cmd | KeyModifier::shift));
    QCOMPARE(f.fired().size(), 1);
    QVERIFY(f.fired().first() == ShortcutAction::screenshot ||
            f.fired().first() == ShortcutAction::audioRecording);
}

void TestShortcutService::moveRepeatsUntilAnyKeyUp()
{
    ShortcutFixture f;
    auto service = f.registered();
    f.global.keyDown(cmdUp);
    QCOMPARE(f.fired(), QList{ShortcutAction::moveWindowUp});
    QCOMPARE(f.timers.running(), 1);
    QCOMPARE(f.timers.lastInterval(), std::chrono::milliseconds(16));

    f.timers.tick();
    f.timers.tick();
    QCOMPARE(f.fired().size(), 3);

    // The key's own repeats start nothing new, neither global nor local.
    f.global.keyDown(key(KeyCode::up, cmd, {}, true));
    QCOMPARE(f.local.keyDown(key(KeyCode::up, cmd, {}, true)), KeyEventDisposition::withhold);
    QCOMPARE(f.timers.started, 1);
    QCOMPARE(f.fired().size(), 3);

    // A second held move runs beside the first.
    f.global.keyDown(key(KeyCode::left, cmd));
    QCOMPARE(f.timers.running(), 2);
    f.timers.tick();
    QCOMPARE(f.fired(), (QList{ShortcutAction::moveWindowUp, ShortcutAction::moveWindowUp,
                               ShortcutAction::moveWindowUp, ShortcutAction::moveWindowLeft,
                               ShortcutAction::moveWindowUp, ShortcutAction::moveWindowLeft}));

    f.local.keyUp();
    QCOMPARE(f.timers.running(), 0);
    f.timers.tick();
    QCOMPARE(f.fired().size(), 6);
}

void TestShortcutService::otherKeyUpStopsAndNextRepeatRestarts()
{
    ShortcutFixture f;
    auto service = f.registered();
    f.global.keyDown(cmdUp);
    f.global.keyDown(character(QStringLiteral("q"), cmd));
    f.global.keyUp(character(QStringLiteral("q"), cmd));
    QCOMPARE(f.timers.running(), 0);

    f.global.keyDown(key(KeyCode::up, cmd, {}, true));
    QCOMPARE(f.timers.running(), 1);
    QCOMPARE(f.timers.started, 2);
    QCOMPARE(f.fired(), (QList{ShortcutAction::moveWindowUp, ShortcutAction::moveWindowUp}));
}

void TestShortcutService::nonMoveActionIgnoresRepeats()
{
    ShortcutFixture f;
    auto service = f.registered();
    const KeyEvent press = character(QStringLiteral("m"), cmd | KeyModifier::shift);
    KeyEvent repeat = press;
    repeat.isRepeat = true;
    f.global.keyDown(press);
    f.global.keyDown(repeat);
    // Still withheld: it matched, even though it fires nothing.
    QCOMPARE(f.local.keyDown(repeat), KeyEventDisposition::withhold);
    QCOMPARE(f.fired(), QList{ShortcutAction::systemAudio});
    QCOMPARE(f.timers.started, 0);
}

void TestShortcutService::unregisterStopsRepeats()
{
    ShortcutFixture f;
    auto service = f.registered();
    f.global.keyDown(cmdUp);
    service->registerAll();
    QCOMPARE(f.timers.running(), 0);
}

void TestShortcutService::goneDelegateTriggersNothing()
{
    ShortcutFixture f;
    auto service = f.registered();
    f.global.keyDown(cmdUp);
    f.delegate.reset();
    QCOMPARE(service->delegate(), nullptr);
    f.timers.tick();
    QCOMPARE(f.local.keyDown(plainSpace), KeyEventDisposition::withhold);

    RecordingShortcutDelegate next;
    service->setDelegate(&next);
    f.timers.tick();
    QCOMPARE(next.actions, QList{ShortcutAction::moveWindowUp});
}

void TestShortcutService::destroyedServiceRemovesItsMonitors()
{
    ShortcutFixture f;
    auto service = f.registered();
    f.global.keyDown(cmdUp);
    service.reset();
    QCOMPARE(f.global.installed() + f.local.installed(), 0);
    QCOMPARE(f.timers.running(), 0);
}

QTEST_GUILESS_MAIN(TestShortcutService)
#include "tst_shortcutservice.moc"
