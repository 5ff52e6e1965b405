// The dashboard's pages in the composed program: the connection page against
// stand-in backends on 127.0.0.1, the settings, audio and shortcuts pages
// writing through to the settings, the services and the window system, and
// what of it a restart finds again.
#include "App/AppDelegate.h"
#include "Services/DatabaseService.h"
#include "Services/KestroAPIService.h"
#include "Services/ShortcutService.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Dashboard/AppSettingsPresenter.h"
#include "Views/Dashboard/AudioSettingsPresenter.h"
#include "Views/Dashboard/KestroSetupPresenter.h"
#include "Views/Shared/Appearance.h"
#include "Windows/FloatingPanel.h"
#include "app/apptestsupport.h"
#include "ui/dashboardtestsupport.h"

#include <QAudioDevice>
#include <QJsonDocument>
#include <QMediaDevices>
#include <QTest>

using namespace AppTest;
using namespace DashboardTest;

class TestDashboardPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressRules_data();
    void addressRules();
    void savedAddressTakesEffect();
    void refusedAddressKeepsTheOld();
    void sessionExpiredBanner();
    void settingsPage();
    void settingsSurviveARestart();
    void audioDevices();
    void audioDevicesOfTheSoundServer();
    void deviceMenuKeys();
    void shortcutsPage();
    void pictures();
};

namespace {

const QString defaultURL = QStringLiteral("https://api.kestro.example");

// Signed in and connected to the rig's backend, the dashboard on the page.
bool onPage(Rig &rig, const QString &row, const QString &page)
{
    rig.launch();
    AppDelegate &app = *rig.delegate;
    if (!app.clerkAuthService()->isSignedIn() && !rig.signIn()) {
        return false;
    }
    if (!QTest::qWaitFor([&] { return shown(app, QStringLiteral("dashboardView")); }, 5000)) {
        return false;
    }
    return openPage(app, row, page);
}

QJsonObject storedGroup(Rig &rig, const QString &key)
{
    return QJsonDocument::fromJson(rig.platform->userDefaults().data(key).value_or(QByteArray())).object();
}

// Where the text of a key badge is drawn in its box, as the pixels show it:
// the blank between the text and each side (left, top, right, bottom), or
// nothing when the box shows no text.
std::optional<QMargins> badgeTextMargins(const QImage &picture, QQuickItem *box)
{
    const QRectF area = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    const qreal ratio = picture.devicePixelRatio();
    const QRect pixels(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                       qRound(area.height() * ratio));
    // The fill, beside the rounded corners; the rim's blended pixels are
    // left out.
    const QColor fill = picture.pixelColor(pixels.left() + 2, pixels.center().y());
    QRect ink;
    for (int y = pixels.top() + 1; y < pixels.bottom(); ++y) {
        for (int x = pixels.left() + 1; x < pixels.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - fill.red()) + std::abs(pixel.green() - fill.green()) +
                    std::abs(pixel.blue() - fill.blue()) >
                90) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    if (ink.isEmpty()) {
        return std::nullopt;
    }
    return QMargins(qRound((ink.left() - pixels.left()) / ratio), qRound((ink.top() - pixels.top()) / ratio),
                    qRound((pixels.right() - ink.right()) / ratio),
                    qRound((pixels.bottom() - ink.bottom()) / ratio));
}

} // namespace

void TestDashboardPages::addressRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("refused");
    QTest::newRow("blank and slash around") << " https://uat.kestro.example/ "
                                            << "https://uat.kestro.example" << false;
    QTest::newRow("three slashes at the end") << "https://uat.kestro.example/api///"
                                              << "https://uat.kestro.example/api" << false;
    QTest::newRow("slashes at the start") << "//uat.kestro.example"
                                          << "uat.kestro.example" << false;
    QTest::newRow("line breaks and wide spaces")
        << QString::fromUtf8("\u2003https://uat.kestro.example\n\t") << "https://uat.kestro.example" << false;
    QTest::newRow("empty") << "" << defaultURL << false;
    QTest::newRow("only blanks") << "   \n" << defaultURL << false;
    QTest::newRow("http on this computer") << "http://127.0.0.1:8080/"
                                           << "http://127.0.0.1:8080" << false;
    QTest::newRow("http on localhost") << "http://localhost:3000"
                                       << "http://localhost:3000" << false;
    QTest::newRow("http on ::1") << "http://[::1]:9000"
                                 << "http://[::1]:9000" << false;
    QTest::newRow("no address at all") << "not a url"
                                       << "not a url" << false;
    QTest::newRow("http elsewhere") << "http://uat.kestro.example"
                                    << "http://uat.kestro.example" << true;
    QTest::newRow("HTTP in capitals") << "HTTP://uat.kestro.example"
                                      << "HTTP://uat.kestro.example" << true;
    QTest::newRow("ws elsewhere") << "ws://uat.kestro.example"
                                  << "ws://uat.kestro.example" << true;
    QTest::newRow("loopback-looking name") << "http://127.0.0.1.kestro.example"
                                           << "http://127.0.0.1.kestro.example" << true;
}

void TestDashboardPages::addressRules()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(bool, refused);
    QCOMPARE(KestroSetupPresenter::normalized(typed, defaultURL), saved);
    QCOMPARE(KestroSetupPresenter::refusal(saved).has_value(), refused);
}

void TestDashboardPages::savedAddressTakesEffect()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    QVERIFY(onPage(rig, QStringLiteral("Dashboard"), QStringLiteral("connectionPage")));
    AppDelegate &app = *rig.delegate;
    QVERIFY(rig.waitConnected());
    QTRY_COMPARE(textOf(app, QStringLiteral("connectionStatus")), QStringLiteral("Connected"));
    QVERIFY(!shown(app, QStringLiteral("reconnectButton")));
    QCOMPARE(textOf(app, QStringLiteral("apiUrlField")), rig.backend.baseURL());
    QVERIFY(!find(app, QStringLiteral("saveUrlButton"))->isEnabled());

    // Blanks at the ends make no change to save.
    QVERIFY(retype(app, QStringLiteral("apiUrlField"), rig.backend.baseURL() + QStringLiteral("  ")));
    QVERIFY(!find(app, QStringLiteral("saveUrlButton"))->isEnabled());

    // Another backend, typed with a slash and a blank after it.
    FakeBackend other;
    QVERIFY(other.listen());
    QVERIFY(retype(app, QStringLiteral("apiUrlField"),
                   QStringLiteral(" ") + other.baseURL() + QStringLiteral("/ ")));
    QVERIFY(find(app, QStringLiteral("saveUrlButton"))->isEnabled());
    QVERIFY(click(app, QStringLiteral("saveUrlButton")));
    QCOMPARE(textOf(app, QStringLiteral("apiUrlField")), other.baseURL());
    QVERIFY(!find(app, QStringLiteral("saveUrlButton"))->isEnabled());
    QCOMPARE(app.databaseService()->getSetting(QStringLiteral("kestro_api_url")), other.baseURL());
    QCOMPARE(app.apiService()->baseURL(), other.baseURL());
    // The connection moves to the new backend at once.
    QTRY_COMPARE_WITH_TIMEOUT(other.openConnectionCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.backend.openConnectionCount(), 0, 10000);
    QTRY_COMPARE(textOf(app, QStringLiteral("connectionStatus")), QStringLiteral("Connected"));

    // What the user typed and did not save is gone after a visit elsewhere.
    QVERIFY(retype(app, QStringLiteral("apiUrlField"), QStringLiteral("https://unsaved.kestro.example")));
    QVERIFY(openPage(app, QStringLiteral("Account"), QStringLiteral("accountPage")));
    QVERIFY(openPage(app, QStringLiteral("Dashboard"), QStringLiteral("connectionPage")));
    QCOMPARE(textOf(app, QStringLiteral("apiUrlField")), other.baseURL());

    // An empty field saves the default address explicitly.
    QVERIFY(retype(app, QStringLiteral("apiUrlField"), QString()));
    QVERIFY(click(app, QStringLiteral("saveUrlButton")));
    QCOMPARE(app.databaseService()->getSetting(QStringLiteral("kestro_api_url")), defaultURL);
    QCOMPARE(textOf(app, QStringLiteral("apiUrlField")), defaultURL);
}

void TestDashboardPages::refusedAddressKeepsTheOld()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    QVERIFY(onPage(rig, QStringLiteral("Dashboard"), QStringLiteral("connectionPage")));
    AppDelegate &app = *rig.delegate;
    QVERIFY(rig.waitConnected());
    const int connections = rig.backend.connectionCount();

    QVERIFY(retype(app, QStringLiteral("apiUrlField"), QStringLiteral("http://uat.kestro.example/")));
    QVERIFY(click(app, QStringLiteral("saveUrlButton")));
    QVERIFY(shown(app, QStringLiteral("urlRefusal")));
    QVERIFY(textOf(app, QStringLiteral("urlRefusal")).contains(QStringLiteral("uat.kestro.example")));
    // Nothing stored or applied, the connection left as it was, and the text
    // there to mend.
    QCOMPARE(app.databaseService()->getSetting(QStringLiteral("kestro_api_url")), rig.backend.baseURL());
    QCOMPARE(app.apiService()->baseURL(), rig.backend.baseURL());
    QCOMPARE(textOf(app, QStringLiteral("apiUrlField")), QStringLiteral("http://uat.kestro.example/"));
    // A time for a new connection that must not come.
    QTest::qWait(100);
    QCOMPARE(rig.backend.connectionCount(), connections);
    QCOMPARE(rig.backend.openConnectionCount(), 1);

    // Editing takes the message away; https is taken.
    QVERIFY(retype(app, QStringLiteral("apiUrlField"), QStringLiteral("https://uat.kestro.example")));
    QVERIFY(!shown(app, QStringLiteral("urlRefusal")));
    QVERIFY(click(app, QStringLiteral("saveUrlButton")));
    QCOMPARE(app.databaseService()->getSetting(QStringLiteral("kestro_api_url")),
             QStringLiteral("https://uat.kestro.example"));
}

void TestDashboardPages::sessionExpiredBanner()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    QVERIFY(onPage(rig, QStringLiteral("Dashboard"), QStringLiteral("connectionPage")));
    AppDelegate &app = *rig.delegate;
    QVERIFY(rig.waitConnected());
    QVERIFY(!shown(app, QStringLiteral("authErrorBanner")));

    // The server refuses the session from now on.
    rig.backend.setTokenValidator([](const QString &) { return false; });
    rig.backend.closeConnection(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
    QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("authErrorBanner")), 15000);
    QCOMPARE(textOf(app, QStringLiteral("authErrorText")), *app.webSocketService()->authError());
    QVERIFY(textOf(app, QStringLiteral("connectionStatus")) != QStringLiteral("Connected"));
    QVERIFY(shown(app, QStringLiteral("reconnectButton")));

    // Reconnect clears the banner at once and connects again.
    rig.backend.setTokenValidator({});
    QVERIFY(click(app, QStringLiteral("reconnectButton")));
    QVERIFY(!shown(app, QStringLiteral("authErrorBanner")));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(app, QStringLiteral("connectionStatus")), QStringLiteral("Connected"),
                              10000);
    QVERIFY(!shown(app, QStringLiteral("reconnectButton")));
}

void TestDashboardPages::settingsPage()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    QVERIFY(onPage(rig, QStringLiteral("Settings"), QStringLiteral("settingsPage")));
    AppDelegate &app = *rig.delegate;

    // What a first start shows.
    QCOMPARE(find(app, QStringLiteral("themePicker"))->property("currentIndex").toInt(), 2);
    QCOMPARE(textOf(app, QStringLiteral("transparencyValue")), QStringLiteral("100%"));
    QCOMPARE(find(app, QStringLiteral("transparencySlider"))->property("position").toDouble(), 1.0);
    const auto on = [&](const char *toggle) {
        return find(app, QString::fromLatin1(toggle))->property("on").toBool();
    };
    QVERIFY(on("toggleShowDockIcon"));
    QVERIFY(!on("toggleAlwaysOnTop"));
    QVERIFY(on("toggleContentProtection"));
    QVERIFY(!on("toggleLaunchAtLogin"));

    // The theme reaches the views at once.
    QVERIFY(click(app, QStringLiteral("segmentDark")));
    QCOMPARE(app.settingsViewModel()->theme(), AppTheme::dark);
    QVERIFY(app.appearance()->dark());
    QCOMPARE(find(app, QStringLiteral("themePicker"))->property("currentIndex").toInt(), 1);
    QVERIFY(click(app, QStringLiteral("segmentLight")));
    QVERIFY(!app.appearance()->dark());

    // The slider's left end is 20 %, and it goes in fives.
    QQuickItem *slider = find(app, QStringLiteral("transparencySlider"));
    const QPointF leftEnd = slider->mapToScene(QPointF(1, slider->height() / 2));
    QTest::mousePress(window(app), Qt::LeftButton, Qt::NoModifier, leftEnd.toPoint());
    QTest::mouseMove(window(app), (leftEnd - QPointF(40, 0)).toPoint());
    QTest::mouseRelease(window(app), Qt::LeftButton, Qt::NoModifier, (leftEnd - QPointF(40, 0)).toPoint());
    QCOMPARE(app.settingsViewModel()->transparency(), 20.0);
    QCOMPARE(textOf(app, QStringLiteral("transparencyValue")), QStringLiteral("20%"));
    const QPointF middle = slider->mapToScene(QPointF(slider->width() * 0.52, slider->height() / 2));
    QTest::mouseClick(window(app), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    const double stepped = app.settingsViewModel()->transparency();
    QVERIFY2(stepped > 20 && stepped < 100 && std::fmod(stepped, 5.0) == 0,
             qPrintable(QString::number(stepped)));

    // Each switch reaches the window system.
    QVERIFY(click(app, QStringLiteral("toggleAlwaysOnTop")));
    QVERIFY(on("toggleAlwaysOnTop"));
    QCOMPARE(app.floatingPanel()->level(), FloatingPanel::floatingLevel);
    QVERIFY(click(app, QStringLiteral("toggleAlwaysOnTop")));
    QCOMPARE(app.floatingPanel()->level(), FloatingPanel::normalLevel);

    QVERIFY(click(app, QStringLiteral("toggleContentProtection")));
    QVERIFY(!on("toggleContentProtection"));
    QCOMPARE(app.floatingPanel()->sharingType(), SharingType::readOnly);
    QCOMPARE(app.dashboardController()->window()->sharingType(), SharingType::readOnly);
    QVERIFY(click(app, QStringLiteral("toggleContentProtection")));
    QCOMPARE(app.floatingPanel()->sharingType(), SharingType::none);
    QCOMPARE(app.dashboardController()->window()->sharingType(), SharingType::none);

    QVERIFY(click(app, QStringLiteral("toggleShowDockIcon")));
    QVERIFY(!app.isDockIconVisible());
    QVERIFY(window(app)->isVisible());

    // A login item the desktop refuses: the switch shows what was asked.
    rig.platform->loginItemDouble.failure = QStringLiteral("refused");
    QVERIFY(click(app, QStringLiteral("toggleLaunchAtLogin")));
    QVERIFY(on("toggleLaunchAtLogin"));
    QCOMPARE(rig.platform->loginItemDouble.calls, QStringList{QStringLiteral("register")});
}

void TestDashboardPages::settingsSurviveARestart()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    QVERIFY(onPage(rig, QStringLiteral("Settings"), QStringLiteral("settingsPage")));
    {
        AppDelegate &app = *rig.delegate;
        QVERIFY(click(app, QStringLiteral("segmentDark")));
        QVERIFY(click(app, QStringLiteral("toggleAlwaysOnTop")));
        QVERIFY(click(app, QStringLiteral("toggleShowDockIcon")));
        // Twice quickly: as it was, stored each time.
        QVERIFY(click(app, QStringLiteral("toggleContentProtection")));
        QVERIFY(click(app, QStringLiteral("toggleContentProtection")));
    }
    rig.platform->keychainItems = rig.platform->keychain->items();
    rig.delegate.reset();
    QVERIFY(onPage(rig, QStringLiteral("Settings"), QStringLiteral("settingsPage")));
    AppDelegate &app = *rig.delegate;
    QVERIFY(app.appearance()->dark());
    QCOMPARE(find(app, QStringLiteral("themePicker"))->property("currentIndex").toInt(), 1);
    QVERIFY(find(app, QStringLiteral("toggleAlwaysOnTop"))->property("on").toBool());
    QCOMPARE(app.floatingPanel()->level(), FloatingPanel::floatingLevel);
    QVERIFY(!find(app, QStringLiteral("toggleShowDockIcon"))->property("on").toBool());
    QVERIFY(!app.isDockIconVisible());
    QVERIFY(find(app, QStringLiteral("toggleContentProtection"))->property("on").toBool());
    QCOMPARE(app.floatingPanel()->sharingType(), SharingType::none);
}

void TestDashboardPages::audioDevices()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    // Two microphones of one name, a device both ways, and speakers.
    rig.platform->audioDevices = {
        AudioDeviceEntry{QStringLiteral("alsa_input.usb-1"), QStringLiteral("USB Microphone"), 1, 0},
        AudioDeviceEntry{QStringLiteral("alsa_input.usb-2"), QStringLiteral("USB Microphone"), 1, 0},
        AudioDeviceEntry{QStringLiteral("bluez.headset"), QStringLiteral("Headset"), 1, 2},
        AudioDeviceEntry{QStringLiteral("alsa_output.pci"), QStringLiteral("Speakers"), 0, 2},
    };
    QVERIFY(onPage(rig, QStringLiteral("Audio"), QStringLiteral("audioPage")));
    AppDelegate &app = *rig.delegate;
    QCOMPARE(find(app, QStringLiteral("inputPicker"))->property("model").toStringList(),
             (QStringList{"Default", "USB Microphone", "USB Microphone", "Headset"}));
    QCOMPARE(find(app, QStringLiteral("outputPicker"))->property("model").toStringList(),
             (QStringList{"Default", "Headset", "Speakers"}));
    QCOMPARE(find(app, QStringLiteral("inputPicker"))->property("currentIndex").toInt(), 0);
    QVERIFY(!rig.platform->userDefaults().data(QStringLiteral("selected_audio_devices")));

    // The second of the two same-named microphones, from the menu.
    QVERIFY(click(app, QStringLiteral("inputPickerBox")));
    QTRY_VERIFY(shown(app, QStringLiteral("entry2")));
    QVERIFY(click(app, QStringLiteral("entry2")));
    QTRY_COMPARE(find(app, QStringLiteral("inputPicker"))->property("currentIndex").toInt(), 2);
    QCOMPARE(
        storedGroup(rig, QStringLiteral("selected_audio_devices")).value(QStringLiteral("input")).toString(),
        QStringLiteral("alsa_input.usb-2"));
    QVERIFY(
        !storedGroup(rig, QStringLiteral("selected_audio_devices")).contains(QStringLiteral("output")) ||
        storedGroup(rig, QStringLiteral("selected_audio_devices")).value(QStringLiteral("output")).isNull());
    QCOMPARE(app.settingsViewModel()->selectedAudioDevices().output, std::nullopt);

    // After a restart, with the microphone unplugged and a new one in: the
    // choice stays stored and the menu shows no entry.
    rig.platform->keychainItems = rig.platform->keychain->items();
    rig.delegate.reset();
    rig.platform->audioDevices.removeAt(1);
    QVERIFY(onPage(rig, QStringLiteral("Audio"), QStringLiteral("audioPage")));
    AppDelegate &again = *rig.delegate;
    QCOMPARE(again.settingsViewModel()->selectedAudioDevices().input, QStringLiteral("alsa_input.usb-2"));
    QCOMPARE(find(again, QStringLiteral("inputPicker"))->property("currentIndex").toInt(), -1);

    // "Default" again stores none.
    QVERIFY(click(again, QStringLiteral("inputPickerBox")));
    QTRY_VERIFY(shown(again, QStringLiteral("entry0")));
    QVERIFY(click(again, QStringLiteral("entry0")));
    QTRY_COMPARE(find(again, QStringLiteral("inputPicker"))->property("currentIndex").toInt(), 0);
    QCOMPARE(again.settingsViewModel()->selectedAudioDevices().input, std::nullopt);
    QCOMPARE(again.settingsViewModel()->selectedAudioDevices(),
             SelectedAudioDevices::fromJsonData(
                 *rig.platform->userDefaults().data(QStringLiteral("selected_audio_devices"))));

    rig.platform->settingsPages.opened.clear();
    QVERIFY(click(again, QStringLiteral("openSystemSettingsButton")));
    QCOMPARE(rig.platform->settingsPages.opened, QStringList{QStringLiteral("Privacy_ScreenCapture")});
}

void TestDashboardPages::audioDevicesOfTheSoundServer()
{
    if (QMediaDevices::audioInputs().isEmpty() || QMediaDevices::audioOutputs().isEmpty()) {
        QSKIP("No sound server with devices here; scripts/test starts one.");
    }
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.platform->realAudioDevices = true;
    QVERIFY(onPage(rig, QStringLiteral("Audio"), QStringLiteral("audioPage")));
    AppDelegate &app = *rig.delegate;
    QStringList inputs{QStringLiteral("Default")};
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        inputs << device.description();
    }
    QCOMPARE(find(app, QStringLiteral("inputPicker"))->property("model").toStringList(), inputs);

    // The last output, stored by the sound server's own identifier.
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    QVERIFY(click(app, QStringLiteral("outputPickerBox")));
    const QString last = QStringLiteral("entry%1").arg(outputs.size());
    QTRY_VERIFY(shown(app, last));
    QVERIFY(click(app, last));
    QTRY_COMPARE(app.settingsViewModel()->selectedAudioDevices().output,
                 QString::fromUtf8(outputs.constLast().id()));
}

// The device menu from the keyboard: the arrows walk it (the walked entry has
// the keyboard), Escape closes it with the keyboard back on its button,
// Return chooses; it closes when its window is left.
void TestDashboardPages::deviceMenuKeys()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.platform->audioDevices = {
        AudioDeviceEntry{QStringLiteral("alsa_input.usb"), QStringLiteral("USB Microphone"), 1, 0},
        AudioDeviceEntry{QStringLiteral("bluez.headset"), QStringLiteral("Headset"), 1, 2},
    };
    QVERIFY(onPage(rig, QStringLiteral("Audio"), QStringLiteral("audioPage")));
    AppDelegate &app = *rig.delegate;
    QQuickItem *box = find(app, QStringLiteral("inputPickerBox"));
    const auto menuOpen = [&] {
        return find(app, QStringLiteral("inputPicker"))->property("popupOpen").toBool();
    };
    const auto walked = [&](const char *name) {
        QQuickItem *entry = find(app, QString::fromLatin1(name));
        return entry && entry->hasActiveFocus();
    };
    window(app)->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window(app)));
    box->forceActiveFocus();

    // Opened from the keyboard, at the chosen entry; Escape chooses nothing.
    QTest::keyClick(window(app), Qt::Key_Down);
    QTRY_VERIFY(menuOpen());
    QTRY_VERIFY(walked("entry0"));
    QTest::keyClick(window(app), Qt::Key_Down);
    QTRY_VERIFY(walked("entry1"));
    QTest::keyClick(window(app), Qt::Key_Down);
    QTRY_VERIFY(walked("entry2"));
    QTest::keyClick(window(app), Qt::Key_Up);
    QTRY_VERIFY(walked("entry1"));
    QTest::keyClick(window(app), Qt::Key_Escape);
    QTRY_VERIFY(!menuOpen());
    QVERIFY(box->hasActiveFocus());
    QCOMPARE(app.settingsViewModel()->selectedAudioDevices().input, std::nullopt);

    // Space opens it, Return chooses the walked entry.
    QTest::keyClick(window(app), Qt::Key_Space);
    QTRY_VERIFY(walked("entry0"));
    QTest::keyClick(window(app), Qt::Key_Down);
    QTest::keyClick(window(app), Qt::Key_Down);
    QTRY_VERIFY(walked("entry2"));
    QTest::keyClick(window(app), Qt::Key_Return);
    QTRY_VERIFY(!menuOpen());
    QTRY_COMPARE(app.settingsViewModel()->selectedAudioDevices().input, QStringLiteral("bluez.headset"));
    QVERIFY(box->hasActiveFocus());

    // Opened again it starts at the chosen entry; Space on an entry chooses it.
    QTest::keyClick(window(app), Qt::Key_Return);
    QTRY_VERIFY(walked("entry2"));
    QTest::keyClick(window(app), Qt::Key_Up);
    QTRY_VERIFY(walked("entry1"));
    QTest::keyClick(window(app), Qt::Key_Space);
    QTRY_VERIFY(!menuOpen());
    QTRY_COMPARE(app.settingsViewModel()->selectedAudioDevices().input, QStringLiteral("alsa_input.usb"));

    // Opened with the mouse, it takes the keys too, and closes when another
    // window is activated.
    QVERIFY(click(app, QStringLiteral("inputPickerBox")));
    QTRY_VERIFY(menuOpen());
    QTRY_VERIFY(walked("entry1"));
    QTest::keyClick(window(app), Qt::Key_Up);
    QTRY_VERIFY(walked("entry0"));
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!menuOpen());
    QCOMPARE(app.settingsViewModel()->selectedAudioDevices().input, QStringLiteral("alsa_input.usb"));
}

void TestDashboardPages::shortcutsPage()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    // A stored table without the screenshot's binding, and with a key of
    // its own for the dashboard.
    ShortcutsConfig stored = ShortcutsConfig::defaults();
    stored.bindings.remove(QStringLiteral("screenshot"));
    stored.bindings[QStringLiteral("toggle_dashboard")].key = QStringLiteral("CmdOrCtrl+Alt+K");
    rig.platform->userDefaults().setData(QStringLiteral("shortcuts_config"), stored.toJsonData());
    QVERIFY(onPage(rig, QStringLiteral("Shortcuts"), QStringLiteral("shortcutsPage")));
    AppDelegate &app = *rig.delegate;
    ShortcutService &shortcuts = *app.shortcutService();

    // Every action in its order, whatever the table holds.
    QQuickItem *list = find(app, QStringLiteral("shortcutList"));
    QStringList order;
    for (QQuickItem *child : list->childItems()) {
        if (child->objectName().startsWith(QLatin1String("shortcutRow_"))) {
            order << child->objectName().mid(12);
        }
    }
    QStringList expected;
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        expected << rawValue(action);
    }
    QCOMPARE(order, expected);
    QCOMPARE(textOf(app, QStringLiteral("shortcutBadge_toggle_dashboard")),
             QStringLiteral("CmdOrCtrl+Alt+K"));
    QCOMPARE(textOf(app, QStringLiteral("shortcutBadge_toggle_window")), QStringLiteral("CmdOrCtrl+\\"));
    QCOMPARE(textOf(app, QStringLiteral("shortcutBadge_manual_send_stop")), QStringLiteral("space"));
    QCOMPARE(textOf(app, QStringLiteral("shortcutBadge_screenshot")), QStringLiteral("Not set"));
    QVERIFY(find(app, QStringLiteral("shortcutSwitch_screenshot"))->property("on").toBool());

    // The missing binding is made, with an empty key, when switched off.
    QVERIFY(click(app, QStringLiteral("shortcutSwitch_screenshot")));
    QCOMPARE(shortcuts.config().bindings.value(QStringLiteral("screenshot")),
             (ShortcutBinding{QStringLiteral("screenshot"), QString(), false}));
    QVERIFY(!find(app, QStringLiteral("shortcutSwitch_screenshot"))->property("on").toBool());
    QCOMPARE(textOf(app, QStringLiteral("shortcutBadge_screenshot")), QString());
    QVERIFY(click(app, QStringLiteral("shortcutSwitch_system_audio")));
    QVERIFY(!shortcuts.config().bindings.value(QStringLiteral("system_audio")).enabled);
    QCOMPARE(
        ShortcutsConfig::fromJsonData(*rig.platform->userDefaults().data(QStringLiteral("shortcuts_config"))),
        shortcuts.config());

    // A badge only highlights its row; the table stays as it is.
    const ShortcutsConfig before = shortcuts.config();
    const auto highlighted = [&](const char *action) {
        QQuickItem *badge = find(app, QStringLiteral("shortcutBadgeBackground_") + QLatin1String(action));
        return badge->property("color").value<QColor>().blueF() > 0.5 &&
               badge->property("color").value<QColor>().alphaF() > 0.15;
    };
    QVERIFY(click(app, QStringLiteral("shortcutBadge_focus_input")));
    QVERIFY(highlighted("focus_input"));
    QVERIFY(click(app, QStringLiteral("shortcutBadge_move_window_up")));
    QVERIFY(highlighted("move_window_up"));
    QVERIFY(!highlighted("focus_input"));
    QVERIFY(click(app, QStringLiteral("shortcutBadge_move_window_up")));
    QVERIFY(highlighted("move_window_up"));
    QCOMPARE(shortcuts.config(), before);

    // Back to the defaults, stored at once; the highlight stays.
    QVERIFY(click(app, QStringLiteral("resetShortcutsButton")));
    QCOMPARE(shortcuts.config(), ShortcutsConfig::defaults());
    QCOMPARE(
        ShortcutsConfig::fromJsonData(*rig.platform->userDefaults().data(QStringLiteral("shortcuts_config"))),
        ShortcutsConfig::defaults());
    QCOMPARE(textOf(app, QStringLiteral("shortcutBadge_toggle_dashboard")),
             QStringLiteral("CmdOrCtrl+Shift+D"));
    QVERIFY(find(app, QStringLiteral("shortcutSwitch_system_audio"))->property("on").toBool());
    QVERIFY(highlighted("move_window_up"));

    // Each key text sits in the middle of its box, 8 points from its sides
    // and 4 from its top and bottom (less the blank above and below the
    // letters that the line holds): a long key and a short one, a
    // highlighted box and a plain one.
    for (const char *action : {"toggle_dashboard", "manual_send_stop", "move_window_up"}) {
        QQuickItem *box = find(app, QStringLiteral("shortcutBadgeBackground_") + QLatin1String(action));
        ViewTest::scrollIntoView(box);
        QVERIFY(QQuickTest::qWaitForPolish(window(app)));
        const std::optional<QMargins> margins = badgeTextMargins(window(app)->grabWindow(), box);
        QVERIFY2(margins, action);
        const QString shown = QStringLiteral("%1: left %2, top %3, right %4, bottom %5")
                                  .arg(QLatin1String(action))
                                  .arg(margins->left())
                                  .arg(margins->top())
                                  .arg(margins->right())
                                  .arg(margins->bottom());
        QVERIFY2(std::abs(margins->left() - margins->right()) <= 2, qPrintable(shown));
        QVERIFY2(margins->left() >= 7 && margins->left() <= 10, qPrintable(shown));
        QVERIFY2(std::abs(margins->top() - margins->bottom()) <= 3, qPrintable(shown));
        QVERIFY2(margins->top() >= 4 && margins->bottom() >= 4, qPrintable(shown));
    }

    // The cursor type, stored in the settings record; the page built anew
    // shows it and no highlight.
    QCOMPARE(app.settingsViewModel()->customizable().cursor.type, CursorType::default_);
    QCOMPARE(find(app, QStringLiteral("cursorPicker"))->property("currentIndex").toInt(), 0);
    QVERIFY(click(app, QStringLiteral("segmentAuto")));
    QCOMPARE(app.settingsViewModel()->customizable().cursor.type, CursorType::auto_);
    QVERIFY(click(app, QStringLiteral("segmentInvisible")));
    QVERIFY(openPage(app, QStringLiteral("Audio"), QStringLiteral("audioPage")));
    QVERIFY(openPage(app, QStringLiteral("Shortcuts"), QStringLiteral("shortcutsPage")));
    QCOMPARE(find(app, QStringLiteral("cursorPicker"))->property("currentIndex").toInt(), 1);
    QCOMPARE(storedGroup(rig, QStringLiteral("customizable"))
                 .value(QStringLiteral("cursor"))
                 .toObject()
                 .value(QStringLiteral("type"))
                 .toString(),
             QStringLiteral("invisible"));
    QVERIFY(!highlighted("move_window_up"));
}

void TestDashboardPages::pictures()
{
    if (qEnvironmentVariableIsEmpty("KESTRO_SCREENSHOT_DIR")) {
        QSKIP("Pictures are taken when KESTRO_SCREENSHOT_DIR names a folder.");
    }
    for (const bool dark : {false, true}) {
        Rig rig;
        rig.storeBackendAddress(rig.backend.baseURL());
        rig.platform->audioDevices = {
            AudioDeviceEntry{QStringLiteral("alsa_input.usb"),
                             QStringLiteral("USB Microphone (Analog Stereo)"), 1, 0},
            AudioDeviceEntry{QStringLiteral("alsa_output.pci"),
                             QStringLiteral("Built-in Audio Analog Stereo"), 0, 2},
        };
        QVERIFY(onPage(rig, QStringLiteral("Dashboard"), QStringLiteral("connectionPage")));
        AppDelegate &app = *rig.delegate;
        app.settingsViewModel()->setTheme(dark ? AppTheme::dark : AppTheme::light);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        window(app)->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window(app)));
        QVERIFY(rig.waitConnected());
        QTRY_COMPARE(textOf(app, QStringLiteral("connectionStatus")), QStringLiteral("Connected"));
        ViewTest::screenshot(window(app), "page-connection-" + scheme, dark);

        rig.backend.setTokenValidator([](const QString &) { return false; });
        rig.backend.closeConnection(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, QStringLiteral("authErrorBanner")), 15000);
        QVERIFY(retype(app, QStringLiteral("apiUrlField"), QStringLiteral("http://uat.kestro.example")));
        QVERIFY(click(app, QStringLiteral("saveUrlButton")));
        ViewTest::screenshot(window(app), "page-connection-expired-" + scheme, dark);

        QVERIFY(openPage(app, QStringLiteral("Settings"), QStringLiteral("settingsPage")));
        ViewTest::screenshot(window(app), "page-settings-" + scheme, dark);
        QVERIFY(openPage(app, QStringLiteral("Audio"), QStringLiteral("audioPage")));
        ViewTest::screenshot(window(app), "page-audio-" + scheme, dark);
        QVERIFY(click(app, QStringLiteral("inputPickerBox")));
        QTRY_VERIFY(shown(app, QStringLiteral("entry1")));
        ViewTest::screenshot(window(app), "page-audio-menu-" + scheme, dark);
        QTest::keyClick(window(app), Qt::Key_Escape);
        QVERIFY(openPage(app, QStringLiteral("Shortcuts"), QStringLiteral("shortcutsPage")));
        QVERIFY(click(app, QStringLiteral("shortcutBadge_focus_input")));
        ViewTest::screenshot(window(app), "page-shortcuts-" + scheme, dark);
        window(app)->resize(700, 500);
        ViewTest::screenshot(window(app), "page-shortcuts-small-" + scheme, dark);
    }
}

QTEST_MAIN(TestDashboardPages)
#include "tst_dashboardpages.moc"
