#include "Models/JsonCoding.h"
#include "Models/ShortcutModels.h"

#include <QJsonDocument>
#include <QTest>

using Bindings = QMap<QString, ShortcutBinding>;

class TestShortcutModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void actions_data();
    void actions();
    void rawValues_data();
    void rawValues();
    void decoding_data();
    void decoding();
    void defaults();
};

void TestShortcutModels::actions_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<QString>("accelerator");
    QTest::addColumn<int>("position");

    // In declaration order, which is also the order of allCases.
    QTest::newRow("toggleDashboard") << "toggle_dashboard"
                                     << "Toggle Dashboard"
                                     << "Show or hide the dashboard window"
                                     << "CmdOrCtrl+Shift+D" << 0;
    QTest::newRow("toggleWindow") << "toggle_window"
                                  << "Toggle Window"
                                  << "Show or hide the floating bar"
                                  << "CmdOrCtrl+\\" << 1;
    QTest::newRow("focusInput") << "focus_input"
                                << "Focus Input"
                                << "Show the bar and focus the text input"
                                << "CmdOrCtrl+Shift+I" << 2;
    QTest::newRow("moveWindowUp") << "move_window_up"
                                  << "Move Window Up"
                                  << "Move the floating bar up"
                                  << "CmdOrCtrl+Up" << 3;
    QTest::newRow("moveWindowDown") << "move_window_down"
                                    << "Move Window Down"
                                    << "Move the floating bar down"
                                    << "CmdOrCtrl+Down" << 4;
    QTest::newRow("moveWindowLeft") << "move_window_left"
                                    << "Move Window Left"
                                    << "Move the floating bar left"
                                    << "CmdOrCtrl+Left" << 5;
    QTest::newRow("moveWindowRight") << "move_window_right"
                                     << "Move Window Right"
                                     << "Move the floating bar right"
                                     << "CmdOrCtrl+Right" << 6;
    QTest::newRow("systemAudio") << "system_audio"
                                 << "System Audio"
                                 << "Toggle system audio capture"
                                 << "CmdOrCtrl+Shift+M" << 7;
    QTest::newRow("audioRecording") << "audio_recording"
                                    << "Audio Recording"
                                    << "Start or stop mic recording"
                                    << "CmdOrCtrl+Shift+A" << 8;
    QTest::newRow("screenshot") << "screenshot"
                                << "Screenshot"
                                << "Capture a screenshot"
                                << "CmdOrCtrl+Shift+S" << 9;
    QTest::newRow("manualSendStop")
        << "manual_send_stop"
        << "Manual Send (Stop Speech)"
        << "When manual mode is on, sends candidate_speech_stop to trigger the assistant response."
        << "space" << 10;
}

void TestShortcutModels::actions()
{
    QFETCH(QString, raw);
    QFETCH(QString, title);
    QFETCH(QString, explanation);
    QFETCH(QString, accelerator);
    QFETCH(int, position);

    const auto cases = allCases<ShortcutAction>();
    QCOMPARE(cases.size(), 11u);
    // Construction from the raw value, and the table order is allCases order.
    const std::optional<ShortcutAction> parsed = fromRawValue<ShortcutAction>(raw);
    QVERIFY(parsed);
    QVERIFY(cases.at(position) == *parsed);
    QCOMPARE(rawValue(*parsed), raw);
    QCOMPARE(displayName(*parsed), title);
    QCOMPARE(description(*parsed), explanation);
    QCOMPARE(defaultAccelerator(*parsed), accelerator);
}

void TestShortcutModels::rawValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("known");

    QTest::newRow("exact") << "move_window_left" << true;
    QTest::newRow("capital first letter") << "Screenshot" << false;
    QTest::newRow("upper case") << "TOGGLE_WINDOW" << false;
    QTest::newRow("case name") << "toggleWindow" << false;
    QTest::newRow("display name") << "Toggle Window" << false;
    QTest::newRow("empty") << "" << false;
}

void TestShortcutModels::rawValues()
{
    QFETCH(QString, text);
    QFETCH(bool, known);
    QCOMPARE(fromRawValue<ShortcutAction>(text).has_value(), known);
}

void TestShortcutModels::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Bindings>("bindings");

    const Bindings none;
    QTest::newRow("fewer than eleven, not filled in")
        << QByteArray(
               R"({"bindings":{"screenshot":{"action":"screenshot","key":"CmdOrCtrl+Shift+X","enabled":false}}})")
        << true << Bindings{{"screenshot", {"screenshot", "CmdOrCtrl+Shift+X", false}}};
    QTest::newRow("empty map") << QByteArray(R"({"bindings":{}})") << true << none;
    QTest::newRow("member that is no raw value kept")
        << QByteArray(
               R"({"bindings":{"launch_rocket":{"action":"launch_rocket","key":"cmd+r","enabled":true}}})")
        << true << Bindings{{"launch_rocket", {"launch_rocket", "cmd+r", true}}};
    QTest::newRow("map key differs from action")
        << QByteArray(R"({"bindings":{"toggle_window":{"action":"screenshot","key":"a","enabled":true}}})")
        << true << Bindings{{"toggle_window", {"screenshot", "a", true}}};
    QTest::newRow("other members ignored")
        << QByteArray(
               R"({"version":2,"bindings":{"screenshot":{"action":"screenshot","key":"s","enabled":true,"x":1}}})")
        << true << Bindings{{"screenshot", {"screenshot", "s", true}}};
    // One bad binding fails the whole configuration.
    QTest::newRow("binding without enabled")
        << QByteArray(R"({"bindings":{"screenshot":{"action":"screenshot","key":"s","enabled":true},
                                      "toggle_window":{"action":"toggle_window","key":"w"}}})")
        << false << none;
    QTest::newRow("enabled as text")
        << QByteArray(R"({"bindings":{"screenshot":{"action":"screenshot","key":"s","enabled":"true"}}})")
        << false << none;
    QTest::newRow("key null")
        << QByteArray(R"({"bindings":{"screenshot":{"action":"screenshot","key":null,"enabled":true}}})")
        << false << none;
    QTest::newRow("action missing") << QByteArray(R"({"bindings":{"screenshot":{"key":"s","enabled":true}}})")
                                    << false << none;
    QTest::newRow("binding not an object")
        << QByteArray(R"({"bindings":{"screenshot":"CmdOrCtrl+S"}})") << false << none;
    QTest::newRow("bindings missing") << QByteArray("{}") << false << none;
    QTest::newRow("bindings as array") << QByteArray(R"({"bindings":[]})") << false << none;
    QTest::newRow("top level array") << QByteArray("[]") << false << none;
    QTest::newRow("not JSON") << QByteArray("{\"bindings\":") << false << none;
}

void TestShortcutModels::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(Bindings, bindings);
    if (!ok) {
        QVERIFY_THROWS_EXCEPTION(DecodingError, (void)ShortcutsConfig::fromJsonData(json));
        return;
    }
    const ShortcutsConfig config = ShortcutsConfig::fromJsonData(json);
    QVERIFY(config.bindings == bindings);
    QVERIFY(ShortcutsConfig::fromJsonData(config.toJsonData()) == config);
}

void TestShortcutModels::defaults()
{
    const ShortcutsConfig config = ShortcutsConfig::defaults();
    QCOMPARE(config.bindings.size(), 11);
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        const QString raw = rawValue(action);
        QVERIFY2(config.bindings.contains(raw), qPrintable(raw));
        const ShortcutBinding &binding = config.bindings[raw];
        QCOMPARE(binding.action, raw);
        QCOMPARE(binding.key, defaultAccelerator(action));
        QVERIFY(binding.enabled);
    }

    const QByteArray data = config.toJsonData();
    QVERIFY(ShortcutsConfig::fromJsonData(data) == config);
    // No indentation, and the backslash of the panel toggle escaped in JSON.
    QVERIFY(!data.contains('\n'));
    QVERIFY(
        data.contains(R"("toggle_window":{"action":"toggle_window","enabled":true,"key":"CmdOrCtrl+\\"})"));
}

QTEST_GUILESS_MAIN(TestShortcutModels)
#include "tst_shortcutmodels.moc"
