#pragma once

#include "App/AppPlatform.h"
#include "Platform/Linux/PulseDeviceList.h"
#include "Platform/SystemAppearance.h"
#include "Platform/URLOpener.h"
#include "Services/ClerkHTTPExecutor.h"
#include "Services/UserDefaults.h"
#include "fakes/FakeAudioSources.h"
#include "fakes/FakeKeyMonitor.h"
#include "fakes/FakeKeyRepeatTimer.h"
#include "fakes/FakePermissions.h"
#include "fakes/FakeScreenGrabber.h"
#include "fakes/FakeSystemSettings.h"
#include "fakes/FixedMachineIdentity.h"
#include "fakes/InMemoryKeychain.h"
#include "fakes/ManualUpdateClock.h"
#include "fakes/OriginRewritingExecutor.h"
#include "fakes/OriginRewritingNetworkAccess.h"
#include "fakes/RecordingWindowSystem.h"

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

// Records the pages the program opens.
class RecordingURLOpener final : public URLOpener
{
public:
    void open(const QUrl &url) override { opened.append(url); }
    QList<QUrl> opened;
};

// A desktop whose preference the test sets.
class FakeSystemAppearance final : public SystemAppearance
{
public:
    [[nodiscard]] bool prefersDark() const override { return dark; }
    void setDark(bool value)
    {
        dark = value;
        if (onChanged) {
            onChanged();
        }
    }
    bool dark = false;
};

// The program's platform made of doubles: settings, database and keyring in
// a temporary folder, capture and key sources fed by the test, and the
// identity service's requests sent to a stand-in on 127.0.0.1. It records
// which part the delegate asked for, in order.
class TestAppPlatform final : public AppPlatform
{
public:
    // What fatalStop() throws, so that a test sees the message.
    struct FatalStop : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // identityPort: the stand-in identity service; 0 to send nothing anywhere.
    explicit TestAppPlatform(quint16 identityPort = 0)
        : m_defaults(m_dir.filePath(QStringLiteral("settings.conf")))
        , m_identityPort(identityPort)
    {
        const QByteArray encoded = QByteArrayLiteral("clerk.kestro.example$").toBase64();
        info = QJsonObject{
            {QStringLiteral("KESTRO_ONBOARDING_VIDEO_URL"),
             QStringLiteral("https://platform.kestro.example/onboarding")},
            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
            {QStringLiteral("CFBundleVersion"), QStringLiteral("7")},
            {QStringLiteral("CLERK_PUBLISHABLE_KEY"), QString::fromLatin1("pk_test_" + encoded)},
            {QStringLiteral("KESTRO_API_BASE_URL"), QStringLiteral("https://api.kestro.example")},
            {QStringLiteral("KESTRO_UPDATE_SERVER_URL"), QStringLiteral("https://updates.kestro.example")},
        };
    }

    BundleInfo bundle() override { return BundleInfo(info); }
    QString databaseFolder() override
    {
        return record(QStringLiteral("database"), m_dir.filePath(QStringLiteral("data")));
    }
    UserDefaults &userDefaults() override { return m_defaults; }
    std::shared_ptr<KeychainService> makeKeychain(const QString &serviceName) override
    {
        keychain = std::make_shared<InMemoryKeychain>(serviceName);
        for (auto it = keychainItems.cbegin(); it != keychainItems.cend(); ++it) {
            keychain->save(it.key(), it.value());
        }
        return record(QStringLiteral("keychain"), keychain);
    }
    std::shared_ptr<ClerkHTTPExecutor> makeClerkExecutor() override
    {
        std::shared_ptr<ClerkHTTPExecutor> real = std::make_shared<URLSessionClerkExecutor>();
        if (m_identityPort == 0) {
            return record(QStringLiteral("identity"), real);
        }
        return record(QStringLiteral("identity"),
                      std::make_shared<OriginRewritingExecutor>(real, m_identityPort));
    }
    std::shared_ptr<const MachineIdentity> makeMachineIdentity() override
    {
        return record(QStringLiteral("machine"),
                      std::make_shared<FixedMachineIdentity>(QStringLiteral("test-machine")));
    }
    std::unique_ptr<SystemAudioSource> makeSystemAudioSource() override
    {
        auto source = std::make_unique<FakeSystemAudio>();
        systemAudio = source.get();
        return record(QStringLiteral("system audio"), std::move(source));
    }
    std::unique_ptr<MicrophoneSource> makeMicrophoneSource() override
    {
        auto source = std::make_unique<FakeMicrophone>();
        microphone = source.get();
        return record(QStringLiteral("microphone"), std::move(source));
    }
    std::unique_ptr<AudioDeviceList> makeAudioDeviceList() override
    {
        if (realAudioDevices) {
            return record(QStringLiteral("devices"), std::make_unique<PulseDeviceList>());
        }
        auto list = std::make_unique<FakeAudioDeviceList>();
        list->entries = audioDevices;
        return record(QStringLiteral("devices"), std::move(list));
    }
    ScreenGrabber &screenGrabber() override { return record(QStringLiteral("screen"), grabber); }
    SelectionOverlayFactory &selectionOverlays() override { return overlays; }
    GlobalKeyMonitor &globalKeyMonitor() override { return record(QStringLiteral("keys"), globalKeys); }
    LocalKeyMonitor &localKeyMonitor() override { return localKeys; }
    DesktopShortcuts *desktopShortcuts() override { return desktopKeys; }
    ShortcutService::RepeatTimerFactory repeatTimers() override { return timers.factory(); }
    WebSocketTiming webSocketTiming() override { return linkTiming; }
    Permissions &permissions() override { return fakePermissions; }
    SystemSettings &systemSettings() override { return settingsPages; }
    LoginItem &loginItem() override { return loginItemDouble; }
    URLOpener &urlOpener() override { return pages; }
    SystemAppearance *systemAppearance() override { return &desktopAppearance; }
    // The update server's requests go to the stand-in on updatePort.
    std::unique_ptr<QNetworkAccessManager> makeUpdateNetwork() override
    {
        auto network = std::make_unique<OriginRewritingNetworkAccess>(updatePort);
        updateNetwork = network.get();
        return record(QStringLiteral("updates"), std::move(network));
    }
    UpdateClock &updateClock() override { return updateTime; }
    QString cacheFolder() override { return m_dir.filePath(QStringLiteral("cache")); }
    QString programFolder() override
    {
        return programTree.isEmpty() ? m_dir.filePath(QStringLiteral("prefix/lib/kestro-vettora"))
                                     : programTree;
    }
    void relaunchAfterQuit(const QString &executable) override { relaunches << executable; }
    void terminate() override { ++terminations; }
    [[noreturn]] void fatalStop(const QString &message) override { throw FatalStop(message.toStdString()); }

    [[nodiscard]] QString folder() const { return m_dir.path(); }

    QJsonObject info;
    // Put into the keychain when the delegate makes it.
    QHash<QString, QString> keychainItems;
    QStringList calls;
    std::shared_ptr<InMemoryKeychain> keychain;
    FakeSystemAudio *systemAudio = nullptr;
    FakeMicrophone *microphone = nullptr;
    FakeScreenGrabber grabber;
    FakeSelectionOverlays overlays;
    FakeGlobalKeyMonitor globalKeys;
    FakeLocalKeyMonitor localKeys;
    // The desktop's own shortcuts; none unless the test gives them.
    DesktopShortcuts *desktopKeys = nullptr;
    FakeKeyRepeatTimers timers;
    // The backend link's; the program's own by default.
    WebSocketTiming linkTiming;
    FakePermissions fakePermissions;
    FakeSystemSettings settingsPages;
    FakeLoginItem loginItemDouble;
    RecordingURLOpener pages;
    FakeSystemAppearance desktopAppearance;
    // The devices the program lists, or the sound server's own.
    QList<AudioDeviceEntry> audioDevices;
    bool realAudioDevices = false;
    quint16 updatePort = 0;
    OriginRewritingNetworkAccess *updateNetwork = nullptr;
    ManualUpdateClock updateTime;
    // The program's own folder; a folder in the temporary one when empty.
    QString programTree;
    QStringList relaunches;
    int terminations = 0;

private:
    template <typename T>
    T record(const QString &what, T &&value)
    {
        calls << what;
        return std::forward<T>(value);
    }
    template <typename T>
    T &record(const QString &what, T &value)
    {
        calls << what;
        return value;
    }

    QTemporaryDir m_dir;
    UserDefaults m_defaults;
    quint16 m_identityPort;
};
