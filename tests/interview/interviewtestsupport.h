#pragma once

#include "Services/AudioCaptureService.h"
#include "Services/UserDefaults.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SystemAudioViewModel.h"
#include "backend/backendtestsupport.h"
#include "fakes/FakeAudioSources.h"
#include "fakes/FakePermissions.h"
#include "fakes/FakeSystemSettings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

// Helpers for the tests of the interview engine.
namespace InterviewTest {

// Capture doubles that can run a step of the test while a start is under
// way, as an operation of the user or an event of the server would while a
// slower platform is still opening the device.
class HookedMicrophone : public FakeMicrophone
{
public:
    void start(const AudioDevice &startDevice, BufferHandler onBuffer, StoppedHandler onStopped,
               DevicesChangedHandler onDevicesChanged) override
    {
        FakeMicrophone::start(startDevice, std::move(onBuffer), std::move(onStopped),
                              std::move(onDevicesChanged));
        if (duringStart) {
            const std::function<void()> hook = std::exchange(duringStart, {});
            hook();
        }
    }
    std::function<void()> duringStart;
};

class HookedSystemAudio : public FakeSystemAudio
{
public:
    void start(quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped) override
    {
        FakeSystemAudio::start(sampleRate, std::move(onBuffer), std::move(onStopped));
        if (duringStart) {
            const std::function<void()> hook = std::exchange(duringStart, {});
            hook();
        }
    }
    std::function<void()> duringStart;
};

struct ScheduledJob
{
    std::chrono::milliseconds delay;
    QPointer<QObject> context;
    std::function<void()> job;
};

// Fire and forget, as the completion view model sends the chat sentence.
inline QCoro::Task<> sendChat(QPointer<WebSocketService> webSocket, QString text)
{
    try {
        if (webSocket) {
            co_await webSocket->send(WSCommand::chat(std::move(text)));
        }
    } catch (...) {
    }
}

// 80 ms of a 450 Hz tone (or silence) at 48 kHz, mono.
inline std::vector<float> toneSamples(qsizetype count, float amplitude)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * 450.0 * double(i) / 48000.0));
    }
    return samples;
}

inline QJsonObject questionsObject(const QStringList &texts)
{
    QJsonArray items;
    for (const QString &text : texts) {
        items.append(QJsonObject{{QStringLiteral("question"), text},
                                 {QStringLiteral("justification"), QStringLiteral("why")}});
    }
    return QJsonObject{{QStringLiteral("Backend"), items}};
}

// The engine with everything it talks to: the stand-in backend over a real
// WebSocket, the capture service on hooked doubles, a user-defaults file, the
// permission and settings doubles, a recorded scheduler, and the callbacks
// the application delegate would install.
struct Rig
{
    Rig()
        : Rig(std::make_unique<HookedSystemAudio>(), std::make_unique<HookedMicrophone>())
    {}

    Rig(std::unique_ptr<SystemAudioSource> systemSource, std::unique_ptr<MicrophoneSource> microphoneSource)
        : systemAudio(dynamic_cast<HookedSystemAudio *>(systemSource.get()))
        , microphone(dynamic_cast<HookedMicrophone *>(microphoneSource.get()))
        , audio(std::move(systemSource), std::move(microphoneSource), std::make_unique<FakeAudioDeviceList>())
        , defaults(dir.filePath(QStringLiteral("defaults.conf")))
    {
        makeEngine();
    }

    // With the recorded scheduler, or with the timing given (an empty one is
    // the engine's own, real scheduler).
    void makeEngine(std::optional<InterviewTiming> givenTiming = std::nullopt)
    {
        systemAudioViewModel = std::make_unique<SystemAudioViewModel>(audio, net.ws, settings);
        InterviewTiming timing;
        timing.schedule = [this](std::chrono::milliseconds delay, QObject *context,
                                 std::function<void()> job) {
            scheduled.append(ScheduledJob{delay, context, std::move(job)});
        };
        if (givenTiming) {
            timing = std::move(*givenTiming);
        }
        engine = std::make_unique<InterviewViewModel>(net.ws, &net.api, audio, defaults, permissions,
                                                      settings, std::move(timing));
        engine->setChatSubmitHandler([this](const QString &text) {
            chatSentences.append(text);
            (void)sendChat(&net.ws, text);
        });
        engine->setOnInterviewEnded([this] { ++endedCount; });
        engine->setSystemAudioViewModel(systemAudioViewModel.get());
        QObject::connect(engine.get(), &InterviewViewModel::statusChanged, engine.get(),
                         [this] { statusHistory.append(engine->status()); });
    }

    // Runs the jobs due so far, as if their time had come.
    void runScheduled()
    {
        const QList<ScheduledJob> due = std::exchange(scheduled, {});
        for (const ScheduledJob &job : due) {
            if (job.context) {
                job.job();
            }
        }
    }

    // The text messages the server received since the mark, after
    // everything sent before this call has arrived; the helper's own markers
    // left out.
    [[nodiscard]] QList<QJsonObject> messagesSince(qsizetype mark)
    {
        if (net.ws.isConnected()) {
            const QString sentinel = QStringLiteral("sentinel-%1").arg(++sentinelCount);
            (void)sendChat(&net.ws, sentinel);
            const auto arrived = [this, &sentinel] {
                const QList<QJsonObject> messages = net.backend.textMessages();
                return !messages.isEmpty() &&
                       messages.last().value(QStringLiteral("message")).toString() == sentinel;
            };
            if (!QTest::qWaitFor(arrived, 10000)) {
                return {QJsonObject{{QStringLiteral("type"), QStringLiteral("<sentinel lost>")}}};
            }
        } else {
            QCoreApplication::processEvents();
        }
        QList<QJsonObject> messages = net.backend.textMessages().mid(mark);
        messages.removeIf([](const QJsonObject &message) {
            return message.value(QStringLiteral("message"))
                .toString()
                .startsWith(QStringLiteral("sentinel-"));
        });
        return messages;
    }

    [[nodiscard]] QStringList typesSince(qsizetype mark)
    {
        QStringList types;
        for (const QJsonObject &message : messagesSince(mark)) {
            types.append(message.value(QStringLiteral("type")).toString());
        }
        return types;
    }

    // Where the messages of what follows will begin, once everything sent so
    // far has arrived.
    [[nodiscard]] qsizetype mark()
    {
        (void)typesSince(0);
        return net.backend.textTypes().size();
    }

    // Announces the identifier and lets the server answer with questions.
    void startStreaming(const QString &id = QStringLiteral("8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e"))
    {
        engine->setInterviewId(id);
        engine->startInterviewWithId();
        Q_EMIT net.ws.interviewQuestions(questionsObject({QStringLiteral("Q1"), QStringLiteral("Q2")}));
    }

    BackendTest::Rig net;
    HookedSystemAudio *systemAudio;
    HookedMicrophone *microphone;
    AudioCaptureService audio;
    QTemporaryDir dir;
    UserDefaults defaults;
    FakePermissions permissions;
    FakeSystemSettings settings;
    QList<ScheduledJob> scheduled;
    QStringList chatSentences;
    QList<InterviewStatus> statusHistory;
    int endedCount = 0;
    int sentinelCount = 0;
    std::unique_ptr<SystemAudioViewModel> systemAudioViewModel;
    std::unique_ptr<InterviewViewModel> engine;
};

} // namespace InterviewTest
