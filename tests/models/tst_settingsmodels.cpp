#include "Models/JsonCoding.h"
#include "Models/SettingsModels.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// The groups as the settings view model starts them on a fresh installation.
const CustomizableState defaultCustomizable{{true}, {false}, {false}, {CursorType::default_}, {true}};
const ScreenshotConfig defaultScreenshot{ScreenshotMode::manual, "Describe this screenshot", true};

const QByteArray customizableJson = R"({"appIcon":{"isVisible":true},"alwaysOnTop":{"isEnabled":false},
    "autostart":{"isEnabled":false},"cursor":{"type":"default"},"contentProtected":{"isEnabled":true}})";

// customizableJson with one member replaced (or removed when value is empty).
QByteArray customizableWith(const char *key, const QByteArray &value)
{
    QJsonObject object = QJsonDocument::fromJson(customizableJson).object();
    if (value.isEmpty()) {
        object.remove(QLatin1StringView(key));
    } else {
        object.insert(QLatin1StringView(key), QJsonDocument::fromJson("[" + value + "]").array().first());
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

template <typename T>
void checkGroup(const QByteArray &json, const QVariant &expected)
{
    if (!expected.isValid()) {
        QVERIFY_THROWS_EXCEPTION(DecodingError, (void)T::fromJsonData(json));
        return;
    }
    const T decoded = T::fromJsonData(json);
    QVERIFY(decoded == expected.value<T>());
    // What is written reads back as the same group.
    QVERIFY(T::fromJsonData(decoded.toJsonData()) == decoded);
}

} // namespace

class TestSettingsModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enumerations_data();
    void enumerations();
    void groups_data();
    void groups();
    void encoding();
    void equality();
};

void TestSettingsModels::enumerations_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: no value

    QTest::newRow("theme light") << "AppTheme"
                                 << "light" << int(AppTheme::light);
    QTest::newRow("theme dark") << "AppTheme"
                                << "dark" << int(AppTheme::dark);
    QTest::newRow("theme system") << "AppTheme"
                                  << "system" << int(AppTheme::system);
    QTest::newRow("theme capitalised") << "AppTheme"
                                       << "Dark" << -1;
    QTest::newRow("mode auto") << "ScreenshotMode"
                               << "auto" << int(ScreenshotMode::auto_);
    QTest::newRow("mode manual") << "ScreenshotMode"
                                 << "manual" << int(ScreenshotMode::manual);
    QTest::newRow("mode capitalised") << "ScreenshotMode"
                                      << "Manual" << -1;
    QTest::newRow("mode case name") << "ScreenshotMode"
                                    << "auto_" << -1;
    QTest::newRow("cursor invisible") << "CursorType"
                                      << "invisible" << int(CursorType::invisible);
    QTest::newRow("cursor default") << "CursorType"
                                    << "default" << int(CursorType::default_);
    QTest::newRow("cursor auto") << "CursorType"
                                 << "auto" << int(CursorType::auto_);
    QTest::newRow("cursor case name") << "CursorType"
                                      << "default_" << -1;
    QTest::newRow("cursor empty") << "CursorType"
                                  << "" << -1;
}

void TestSettingsModels::enumerations()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, value);
    std::optional<int> parsed;
    QString back;
    if (type == "AppTheme") {
        if (const auto e = fromRawValue<AppTheme>(text)) {
            parsed = int(*e);
            back = rawValue(*e);
        }
    } else if (type == "ScreenshotMode") {
        if (const auto e = fromRawValue<ScreenshotMode>(text)) {
            parsed = int(*e);
            back = rawValue(*e);
        }
    } else {
        if (const auto e = fromRawValue<CursorType>(text)) {
            parsed = int(*e);
            back = rawValue(*e);
        }
    }
    QCOMPARE(parsed.value_or(-1), value);
    if (parsed) {
        QCOMPARE(back, text);
    }
}

void TestSettingsModels::groups_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("expected"); // invalid: the group fails to decode

    const QVariant fails;
    const QString customizable = "customizable";
    QTest::newRow("customizable defaults")
        << customizable << customizableJson << QVariant::fromValue(defaultCustomizable);
    QTest::newRow("customizable all changed")
        << customizable << QByteArray(R"({"appIcon":{"isVisible":false},"alwaysOnTop":{"isEnabled":true},
            "autostart":{"isEnabled":true},"cursor":{"type":"invisible"},"contentProtected":{"isEnabled":false},
            "unknown":1})")
        << QVariant::fromValue(CustomizableState{{false}, {true}, {true}, {CursorType::invisible}, {false}});
    QTest::newRow("customizable without autostart")
        << customizable << customizableWith("autostart", {}) << fails;
    QTest::newRow("customizable unknown cursor type")
        << customizable << customizableWith("cursor", R"({"type":"pointer"})") << fails;
    QTest::newRow("customizable cursor without type")
        << customizable << customizableWith("cursor", "{}") << fails;
    QTest::newRow("customizable flag as number")
        << customizable << customizableWith("alwaysOnTop", R"({"isEnabled":1})") << fails;
    QTest::newRow("customizable part null") << customizable << customizableWith("appIcon", "null") << fails;
    QTest::newRow("customizable part not an object")
        << customizable << customizableWith("contentProtected", "true") << fails;
    QTest::newRow("customizable top level array") << customizable << QByteArray("[]") << fails;
    QTest::newRow("customizable not JSON") << customizable << QByteArray("{") << fails;

    const QString screenshot = "screenshot";
    QTest::newRow("screenshot defaults")
        << screenshot
        << QByteArray(R"({"mode":"manual","autoPrompt":"Describe this screenshot","enabled":true})")
        << QVariant::fromValue(defaultScreenshot);
    QTest::newRow("screenshot auto") << screenshot
                                     << QByteArray(R"({"mode":"auto","autoPrompt":"","enabled":false})")
                                     << QVariant::fromValue(
                                            ScreenshotConfig{ScreenshotMode::auto_, "", false});
    QTest::newRow("screenshot without enabled")
        << screenshot << QByteArray(R"({"mode":"manual","autoPrompt":"p"})") << fails;
    QTest::newRow("screenshot capitalised mode")
        << screenshot << QByteArray(R"({"mode":"Manual","autoPrompt":"p","enabled":true})") << fails;
    QTest::newRow("screenshot prompt null")
        << screenshot << QByteArray(R"({"mode":"manual","autoPrompt":null,"enabled":true})") << fails;
    QTest::newRow("screenshot mode as number")
        << screenshot << QByteArray(R"({"mode":1,"autoPrompt":"p","enabled":true})") << fails;

    const QString response = "response";
    QTest::newRow("response defaults")
        << response << QByteArray(R"({"autoScroll":true})") << QVariant::fromValue(ResponseSettings{true});
    QTest::newRow("response off") << response << QByteArray(R"({"autoScroll":false})")
                                  << QVariant::fromValue(ResponseSettings{false});
    QTest::newRow("response empty") << response << QByteArray("{}") << fails;
    QTest::newRow("response as text") << response << QByteArray(R"({"autoScroll":"true"})") << fails;

    const QString devices = "devices";
    QTest::newRow("devices empty object")
        << devices << QByteArray("{}") << QVariant::fromValue(SelectedAudioDevices{});
    QTest::newRow("devices both") << devices << QByteArray(R"({"input":"mic-1","output":"spk-2"})")
                                  << QVariant::fromValue(SelectedAudioDevices{"mic-1", "spk-2"});
    QTest::newRow("devices null output") << devices << QByteArray(R"({"input":"mic-1","output":null})")
                                         << QVariant::fromValue(SelectedAudioDevices{"mic-1", std::nullopt});
    QTest::newRow("devices empty identifier") << devices << QByteArray(R"({"output":""})")
                                              << QVariant::fromValue(SelectedAudioDevices{std::nullopt, ""});
    QTest::newRow("devices input as number") << devices << QByteArray(R"({"input":3})") << fails;
    QTest::newRow("devices top level string") << devices << QByteArray(R"("mic-1")") << fails;
}

void TestSettingsModels::groups()
{
    QFETCH(QString, group);
    QFETCH(QByteArray, json);
    QFETCH(QVariant, expected);
    if (group == "customizable") {
        checkGroup<CustomizableState>(json, expected);
    } else if (group == "screenshot") {
        checkGroup<ScreenshotConfig>(json, expected);
    } else if (group == "response") {
        checkGroup<ResponseSettings>(json, expected);
    } else {
        checkGroup<SelectedAudioDevices>(json, expected);
    }
}

void TestSettingsModels::encoding()
{
    // Written bytes are the exact stored form, with the members' own names.
    QCOMPARE(QJsonDocument::fromJson(defaultCustomizable.toJsonData()).object(),
             QJsonDocument::fromJson(customizableJson).object());
    QCOMPARE(defaultScreenshot.toJsonData(),
             QByteArray(R"({"autoPrompt":"Describe this screenshot","enabled":true,"mode":"manual"})"));
    QCOMPARE(ResponseSettings{true}.toJsonData(), QByteArray(R"({"autoScroll":true})"));
    QCOMPARE(SelectedAudioDevices{}.toJsonData(), QByteArray("{}"));
    QCOMPARE((SelectedAudioDevices{"mic-1", std::nullopt}.toJsonData()), QByteArray(R"({"input":"mic-1"})"));

    const auto themes = allCases<AppTheme>();
    QCOMPARE(themes.size(), 3u);
    QVERIFY(themes[0] == AppTheme::light && themes[1] == AppTheme::dark && themes[2] == AppTheme::system);
}

void TestSettingsModels::equality()
{
    CustomizableState other = defaultCustomizable;
    other.cursor.type = CursorType::auto_;
    QVERIFY(!(other == defaultCustomizable));
    other.cursor.type = CursorType::default_;
    QVERIFY(other == defaultCustomizable);

    QVERIFY(!(SelectedAudioDevices{} == SelectedAudioDevices{"", std::nullopt}));

    const SystemPrompt prompt{1, "n", "p", "2024-01-01 00:00:00", "2024-01-01 00:00:00"};
    SystemPrompt later = prompt;
    later.updatedAt = "2024-01-02 00:00:00";
    QVERIFY(!(prompt == later));
}

QTEST_GUILESS_MAIN(TestSettingsModels)
#include "tst_settingsmodels.moc"
