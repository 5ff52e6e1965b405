#include "Platform/Linux/XdgAutostart.h"
#include "Services/DatabaseService.h"
#include "Services/ProviderStore.h"
#include "Services/UserDefaults.h"
#include "ViewModels/SettingsViewModel.h"
#include "fakes/InMemoryKeychain.h"
#include "fakes/RecordingWindowSystem.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// A settings view model on real files in a temporary folder.
struct SettingsFixture
{
    QTemporaryDir dir;
    QString settingsPath = dir.filePath(QStringLiteral("com.kestro.vettora.conf"));
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(settingsPath);
    DatabaseService database{dir.filePath(QStringLiteral("data"))};
    InMemoryKeychain keychain;
    RecordingWindowSystem windows;
    FakeLoginItem loginItem;

    std::unique_ptr<SettingsViewModel> make()
    {
        return std::make_unique<SettingsViewModel>(database, keychain, *defaults, windows, loginItem);
    }
    // A second store on the same file, as the next launch would see it.
    void reopen() { defaults = std::make_unique<UserDefaults>(settingsPath); }
};

class TestSettingsViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshInstallDefaults();
    void everyGroupComesBack();
    void storedPlainValues_data();
    void storedPlainValues();
    void unreadableGroupFallsBackWhole_data();
    void unreadableGroupFallsBackWhole();
    void everyAssignmentSavesAndNotifies();
    void togglesReachThePlatform();
    void autostartFileAppearsAndDisappears();
    void refusedAutostartKeepsTheFlag();
    void audioDevicesWaitForSave();
    void providerKeysComeFromTheKeychain();
    void secretsStayInTheKeychain();
};

void TestSettingsViewModel::freshInstallDefaults()
{
    SettingsFixture f;
    auto settings = f.make();
    QCOMPARE(settings->theme(), AppTheme::system);
    QCOMPARE(settings->transparency(), 100.0);
    QCOMPARE(settings->customizable(),
             (CustomizableState{{true}, {false}, {false}, {CursorType::default_}, {true}}));
    QCOMPARE(settings->screenshotConfig(),
             (ScreenshotConfig{ScreenshotMode::manual, QStringLiteral("Describe this screenshot"), true}));
    QCOMPARE(settings->responseSettings(), ResponseSettings{true});
    QVERIFY(settings->kestroApiEnabled());
    QCOMPARE(settings->selectedAudioDevices(), SelectedAudioDevices{});
    QCOMPARE(settings->selectedSystemPromptId(), std::nullopt);
    QCOMPARE(settings->systemPromptText(), QString());
    QVERIFY(settings->systemPrompts().isEmpty());
    QVERIFY(settings->customAiProviders().isEmpty());
    QCOMPARE(settings->selectedAIProvider(), std::nullopt);
    QVERIFY(settings->customSttProviders().isEmpty());
    QCOMPARE(settings->selectedSttProvider(), std::nullopt);
    // Loading writes nothing and applies nothing.
    QVERIFY(f.windows.calls.isEmpty());
    QVERIFY(!QFile::exists(f.settingsPath));
}

void TestSettingsViewModel::everyGroupComesBack()
{
    SettingsFixture f;
    const CustomizableState customizable{{false}, {true}, {false}, {CursorType::invisible}, {false}};
    const ScreenshotConfig screenshot{ScreenshotMode::auto_, QStringLiteral("What is \"this\"? ü"), false};
    const SelectedAudioDevices devices{QStringLiteral("alsa_input.usb-mic"), std::nullopt};
    {
        auto settings = f.make();
        settings->setTheme(AppTheme::dark);
        settings->setTransparency(45);
        settings->setCustomizable(customizable);
        settings->setScreenshotConfig(screenshot);
        settings->setResponseSettings(ResponseSettings{false});
        settings->setKestroApiEnabled(false);
        settings->setSelectedAudioDevices(devices);
        settings->saveAudioDevices();
    }
    f.reopen();
    auto again = f.make();
    QCOMPARE(again->theme(), AppTheme::dark);
    QCOMPARE(again->transparency(), 45.0);
    QCOMPARE(again->customizable(), customizable);
    QCOMPARE(again->screenshotConfig(), screenshot);
    QCOMPARE(again->responseSettings(), ResponseSettings{false});
    QCOMPARE(again->kestroApiEnabled(), false);
    QCOMPARE(again->selectedAudioDevices(), devices);
}

void TestSettingsViewModel::storedPlainValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");

    QTest::newRow("transparency 0 loads as 100") << "transparency" << QVariant(0) << "100";
    QTest::newRow("transparency 35") << "transparency" << QVariant(35) << "35";
    QTest::newRow("transparency not a number") << "transparency" << QVariant("lots") << "100";
    QTest::newRow("theme light") << "theme" << QVariant("light") << "light";
    QTest::newRow("theme unknown") << "theme" << QVariant("Dark") << "system";
    QTest::newRow("backend off") << "kestro_api_enabled" << QVariant(false) << "false";
    QTest::newRow("backend on") << "kestro_api_enabled" << QVariant(true) << "true";
    QTest::newRow("prompt id 4") << "selected_system_prompt_id" << QVariant(4) << "4";
    QTest::newRow("prompt id 0") << "selected_system_prompt_id" << QVariant(0) << "none";
    QTest::newRow("prompt id negative") << "selected_system_prompt_id" << QVariant(-3) << "none";
    QTest::newRow("system prompt") << "system_prompt" << QVariant("Be brief") << "Be brief";
}

void TestSettingsViewModel::storedPlainValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    SettingsFixture f;
    f.defaults->set(key, stored);
    f.reopen();
    auto settings = f.make();
    QString actual;
    if (key == QLatin1String("transparency")) {
        actual = QString::number(settings->transparency());
    } else if (key == QLatin1String("theme")) {
        actual = rawValue(settings->theme());
    } else if (key == QLatin1String("kestro_api_enabled")) {
        actual = settings->kestroApiEnabled() ? QStringLiteral("true") : QStringLiteral("false");
    } else if (key == QLatin1String("selected_system_prompt_id")) {
        const auto id = settings->selectedSystemPromptId();
        actual = id ? QString::number(*id) : QStringLiteral("none");
    } else {
        actual = settings->systemPromptText();
    }
    QCOMPARE(actual, expected);
}

void TestSettingsViewModel::unreadableGroupFallsBackWhole_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("not JSON") << QByteArray("{\"appIcon\":");
    QTest::newRow("unknown cursor type") << QByteArray(
        R"({"appIcon":{"isVisible":false},"alwaysOnTop":{"isEnabled":true},"autostart":)"
        R"({"isEnabled":true},"cursor":{"type":"pointer"},"contentProtected":{"isEnabled":false}})");
    QTest::newRow("autostart missing")
        << QByteArray(R"({"appIcon":{"isVisible":false},"alwaysOnTop":{"isEnabled":true},)"
                      R"("cursor":{"type":"auto"},"contentProtected":{"isEnabled":false}})");
}

void TestSettingsViewModel::unreadableGroupFallsBackWhole()
{
    QFETCH(QByteArray, stored);
    SettingsFixture f;
    f.defaults->setData(QStringLiteral("customizable"), stored);
    auto settings = f.make();
    QCOMPARE(settings->customizable(), SettingsViewModel::defaultCustomizable());

    // The next change writes a complete group that reads back.
    settings->toggleAlwaysOnTop();
    const CustomizableState written =
        CustomizableState::fromJsonData(f.defaults->data(QStringLiteral("customizable")).value());
    CustomizableState expected = SettingsViewModel::defaultCustomizable();
    expected.alwaysOnTop.isEnabled = true;
    QCOMPARE(written, expected);
}

void TestSettingsViewModel::everyAssignmentSavesAndNotifies()
{
    SettingsFixture f;
    auto settings = f.make();
    QSignalSpy transparency(settings.get(), &SettingsViewModel::transparencyChanged);
    QSignalSpy theme(settings.get(), &SettingsViewModel::themeChanged);
    settings->setTransparency(100);
    settings->setTransparency(100);
    QCOMPARE(transparency.count(), 2);
    QVERIFY(f.defaults->contains(QStringLiteral("transparency")));

    settings->setTheme(AppTheme::system);
    settings->setTheme(AppTheme::light);
    QCOMPARE(theme.count(), 2);
    QCOMPARE(f.defaults->string(QStringLiteral("theme")), std::optional<QString>(QStringLiteral("light")));
    QCOMPARE(f.windows.calls, (QStringList{"appearance system", "appearance light"}));
}

void TestSettingsViewModel::togglesReachThePlatform()
{
    SettingsFixture f;
    auto settings = f.make();
    const QByteArray before = SettingsViewModel::defaultCustomizable().toJsonData();

    settings->toggleContentProtected();
    settings->toggleContentProtected();
    QCOMPARE(f.defaults->data(QStringLiteral("customizable")), std::optional<QByteArray>(before));

    settings->toggleAlwaysOnTop();
    settings->toggleAppIconVisibility();
    QCOMPARE(f.windows.calls, (QStringList{"protected 0", "protected 1", "floating 1", "dock 0"}));
    QVERIFY(settings->customizable().alwaysOnTop.isEnabled);
    QVERIFY(!settings->customizable().appIcon.isVisible);
}

void TestSettingsViewModel::autostartFileAppearsAndDisappears()
{
    SettingsFixture f;
    XdgAutostart autostart(f.dir.filePath(QStringLiteral("config")),
                           QStringLiteral("/usr/bin/kestro-vettora"));
    RecordingWindowSystem windows;
    SettingsViewModel settings(f.database, f.keychain, *f.defaults, windows, autostart);

    settings.toggleAutostart();
    QVERIFY(QFile::exists(autostart.desktopFilePath()));
    QVERIFY(settings.customizable().autostart.isEnabled);
    settings.toggleAutostart();
    QVERIFY(!QFile::exists(autostart.desktopFilePath()));
    QVERIFY(!settings.customizable().autostart.isEnabled);
}

void TestSettingsViewModel::refusedAutostartKeepsTheFlag()
{
    SettingsFixture f;
    f.loginItem.failure = QStringLiteral("Operation not permitted");
    auto settings = f.make();
    StdoutCapture out;
    settings->toggleAutostart();
    QCOMPARE(out.text(), QStringLiteral("[Settings] Autostart error: Operation not permitted\n"));
    QVERIFY(settings->customizable().autostart.isEnabled);
    f.reopen();
    QVERIFY(f.make()->customizable().autostart.isEnabled);
}

void TestSettingsViewModel::audioDevicesWaitForSave()
{
    SettingsFixture f;
    auto settings = f.make();
    settings->setSelectedAudioDevices(
        SelectedAudioDevices{QStringLiteral("mic"), QStringLiteral("speakers")});
    QVERIFY(!f.defaults->contains(QStringLiteral("selected_audio_devices")));
    settings->saveAudioDevices();
    QCOMPARE(f.defaults->data(QStringLiteral("selected_audio_devices")),
             std::optional<QByteArray>(R"({"input":"mic","output":"speakers"})"));
}

void TestSettingsViewModel::providerKeysComeFromTheKeychain()
{
    SettingsFixture f;
    // An old stored object may still carry a key of its own.
    f.defaults->setData(QStringLiteral("selected_ai_provider"),
                        R"({"id":"p1","name":"Local","isConfigured":true,"apiKey":"stored-key"})");
    f.defaults->setData(QStringLiteral("selected_stt_provider"),
                        R"({"id":"s1","name":"Speech","isConfigured":false})");
    f.defaults->setData(
        QStringLiteral("custom_stt_providers"),
        R"([{"id":"s1","name":"Speech","baseUrl":"https://stt.example","endpoint":"/v1",)"
        R"("authType":"bearer","responseTranscriptionPath":"text","formDataAudioField":"file",)"
        R"("formDataFormat":"wav","isCustom":true,"curl":""}])");
    {
        auto settings = f.make();
        QCOMPARE(settings->selectedAIProvider()->apiKey,
                 std::optional<QString>(QStringLiteral("stored-key")));
        QCOMPARE(settings->selectedSttProvider()->apiKey, std::nullopt);
        QCOMPARE(settings->customSttProviders().first().apiKey, QString());
    }
    f.keychain.save(QStringLiteral("selected_ai_provider"), QStringLiteral("keychain-key"));
    f.keychain.save(KeychainKeys::sttProviderKey(QStringLiteral("s1")), QStringLiteral("stt-key"));
    auto settings = f.make();
    QCOMPARE(settings->selectedAIProvider()->apiKey, std::optional<QString>(QStringLiteral("keychain-key")));
    QCOMPARE(settings->customSttProviders().first().apiKey, QStringLiteral("stt-key"));
    // A provider id never reaches a sign-in account.
    QVERIFY(KeychainKeys::sttProviderKey(QStringLiteral("clerk_client_token")) != KeychainKeys::clientToken);
}

void TestSettingsViewModel::secretsStayInTheKeychain()
{
    SettingsFixture f;
    const QString secret = QStringLiteral("sk-live-7f3a9c1e5b");
    ProviderStore::writeSelectedProvider(
        *f.defaults, f.keychain, ProviderStore::selectedAIProviderKey,
        SelectedProvider{QStringLiteral("p1"), QStringLiteral("Local"), true, secret});
    QCOMPARE(f.defaults->data(QStringLiteral("selected_ai_provider")),
             std::optional<QByteArray>(R"({"id":"p1","isConfigured":true,"name":"Local"})"));
    QCOMPARE(f.keychain.get(QStringLiteral("selected_ai_provider")), std::optional<QString>(secret));
    f.keychain.save(KeychainKeys::clientToken, QStringLiteral("client-token-9d8e"));
    {
        auto settings = f.make();
        QCOMPARE(settings->selectedAIProvider()->apiKey, std::optional<QString>(secret));
        settings->toggleContentProtected();
        f.database.setSetting(QStringLiteral("kestro_api_url"), QStringLiteral("https://api.example"));
    }

    for (const QString &path :
         {f.settingsPath, f.database.dbPath(), f.database.dbPath() + QStringLiteral("-wal")}) {
        QFile file(path);
        if (!file.exists()) {
            continue;
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(path));
        QVERIFY2(!bytes.contains("client-token-9d8e"), qPrintable(path));
    }

    // Writing the choice without a key removes the keychain item.
    ProviderStore::writeSelectedProvider(
        *f.defaults, f.keychain, ProviderStore::selectedAIProviderKey,
        SelectedProvider{QStringLiteral("p1"), QStringLiteral("Local"), true, {}});
    QCOMPARE(f.keychain.get(QStringLiteral("selected_ai_provider")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestSettingsViewModel)
#include "tst_settingsviewmodel.moc"
