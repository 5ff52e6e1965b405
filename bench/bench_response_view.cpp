// Streams 50 KB of assessment, in 20-byte chunks as the backend sends them,
// into the real response view (QML, offscreen, software rendering), and
// renders a frame after every chunk. Prints the time per chunk of the first
// and of the last thousand chunks: a view whose cost grew with the text
// already shown (a re-parse or re-layout of the whole text per chunk) would
// show as a last thousand far slower than the first. The last two lines are
// the figures.

#include "benchsupport.h"

#include "Platform/AudioDeviceList.h"
#include "Platform/LoginItem.h"
#include "Platform/MicrophoneSource.h"
#include "Platform/Permissions.h"
#include "Platform/SystemAudioSource.h"
#include "Platform/SystemSettings.h"
#include "Platform/URLOpener.h"
#include "Platform/WindowSystem.h"
#include "Services/AudioCaptureService.h"
#include "Services/DatabaseService.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Views/Shared/Appearance.h"
#include "Windows/FloatingPanel.h"
#include "Windows/QmlContent.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qsizetype totalBytes = 50 * 1024;
constexpr qsizetype chunkBytes = 20;
constexpr int window = 1000;

class NoWindowSystem final : public WindowSystem
{
public:
    void setDockIconVisible(bool) override {}
    void setPanelFloating(bool) override {}
    void setContentProtected(bool) override {}
    void setAppearance(AppTheme) override {}
};

class NoLoginItem final : public LoginItem
{
public:
    void registerItem() override {}
    void unregisterItem() override {}
};

class NoPermissions final : public Permissions
{
public:
    MicrophoneAuthorization microphoneAuthorization() override { return MicrophoneAuthorization::authorized; }
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return true; }
    bool hasScreenRecordingAccess() override { return true; }
    void requestScreenRecordingAccess() override {}
};

class NoSettingsPages final : public SystemSettings
{
public:
    void openPrivacyPane(const QString &) override {}
};

class NoBrowser final : public URLOpener
{
public:
    void open(const QUrl &) override {}
};

class NoDevices final : public AudioDeviceList
{
public:
    QList<AudioDeviceEntry> devices() const override { return {}; }
};

// An assessment that reads like one: sections under their headers, and
// paragraphs of a few sentences, repeated to the size wanted.
QString assessment()
{
    const QString rounds[] = {
        QStringLiteral("On \"How would you shard a table of customer orders?\":\n\nThey chose the customer id as the "
                       "shard key and explained why orders of one customer stay together; **range queries** by date "
                       "would fan out, which they named themselves.\n\n"),
        QStringLiteral("Comment:\nClear reasoning about *hot shards*; the resharding plan was vague. They knew "
                       "`consistent hashing` but not how to move data online.\n\n"),
        QStringLiteral("**Recommendation**\nAsk how they would add a shard without downtime, and what the "
                       "application sees while data moves.\n\n"),
    };
    QString text;
    int i = 0;
    while (text.size() < totalBytes) {
        text += rounds[i % 3];
        ++i;
    }
    text.truncate(totalBytes);
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kestro.*=false"));

    QTemporaryDir dir;
    DatabaseService database(dir.path());
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.conf")));
    defaults.setData(QStringLiteral("response_settings"), QByteArrayLiteral("{\"autoScroll\":true}"));
    auto keychain = std::make_shared<NoKeychain>();
    NoWindowSystem windowSystem;
    NoLoginItem loginItem;
    NoPermissions permissions;
    NoSettingsPages settingsPages;
    NoBrowser browser;
    WebSocketService webSocket;
    AudioCaptureService audio(nullptr, nullptr, std::make_unique<NoDevices>());
    SettingsViewModel settings(database, *keychain, defaults, windowSystem, loginItem);
    CompletionViewModel completion(webSocket, nullptr, database, defaults, keychain);
    InterviewViewModel interview(webSocket, nullptr, audio, defaults, permissions, settingsPages);
    AppActions actions(QStringLiteral("1.0"), defaults, browser, settingsPages, QUrl());
    Appearance appearance(nullptr);
    Appearance::setCurrent(&appearance);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    FloatingPanel panel;
    panel.resize(620, 652);
    QmlContent::attach(engine, panel, QStringLiteral("Views/Overlay/ResponsePopoverView.qml"),
                       {
                           {QStringLiteral("completion"), QVariant::fromValue<QObject *>(&completion)},
                           {QStringLiteral("interview"), QVariant::fromValue<QObject *>(&interview)},
                           {QStringLiteral("settings"), QVariant::fromValue<QObject *>(&settings)},
                           {QStringLiteral("app"), QVariant::fromValue<QObject *>(&actions)},
                           {QStringLiteral("panel"), QVariant::fromValue<QObject *>(&panel)},
                       });
    panel.show();
    (void)panel.grabWindow();

    const QString text = assessment();
    std::vector<double> micros;
    micros.reserve(size_t(text.size() / chunkBytes + 1));
    QElapsedTimer timer;
    for (qsizetype at = 0; at < text.size(); at += chunkBytes) {
        const QString chunk = text.mid(at, chunkBytes);
        timer.start();
        Q_EMIT webSocket.assessmentChunk(chunk);
        QCoreApplication::processEvents();
        if (!qEnvironmentVariableIsSet("BENCH_NO_RENDER")) {
            (void)panel.grabWindow();
        }
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }

    const auto mean = [&micros](size_t from, size_t count) {
        double sum = 0;
        for (size_t i = from; i < from + count; ++i) {
            sum += micros[i];
        }
        return sum / double(count);
    };
    const double first = mean(0, window);
    const double last = mean(micros.size() - window, window);
    std::printf("chunks=%zu bytes_per_chunk=%lld\n", micros.size(), static_cast<long long>(chunkBytes));
    std::printf("ui_us_per_chunk_first=%.1f\n", first);
    std::printf("ui_us_per_chunk_last=%.1f\n", last);
    return 0;
}
