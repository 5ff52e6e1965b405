#include "interview/interviewtestsupport.h"

#include "Models/InterviewMode.h"
#include "Platform/Linux/LinuxPermissions.h"
#include "Platform/Linux/PulseMicrophoneSource.h"
#include "Platform/Linux/PulseSystemAudioSource.h"
#include "Utilities/WAVEncoder.h"
#include "Views/Overlay/CompletionInputPresenter.h"
#include "Views/Overlay/ResponsePresenter.h"
#include "audio/soundservertestsupport.h"
#include "fakes/WavReader.h"

#include <QProcess>
#include <QTest>

#include <array>
#include <cstring>

// One whole interview against the stand-in backend: the identifier, the chat
// sentence, the questions, the announcement, both captures, frames, speech
// events, manual mode, the mode switches, navigation and the finish; once on
// the capture doubles and once on the private PulseAudio server that
// scripts/test starts.
using namespace InterviewTest;

namespace {

const QString interviewUuid = QStringLiteral("8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e");

qint16 firstSample(const QByteArray &frame)
{
    qint16 value = 0;
    std::memcpy(&value, frame.constData() + 1 + 44, 2);
    return value;
}

QList<QByteArray> framesOf(const FakeBackend &backend, char streamByte)
{
    QList<QByteArray> frames;
    for (const QByteArray &frame : backend.binaryFrames()) {
        if (frame.at(0) == streamByte) {
            frames.append(frame);
        }
    }
    return frames;
}

using Switch = std::pair<QString, bool>;

QList<Switch> switchesSince(Rig &rig, qsizetype mark)
{
    QList<Switch> out;
    for (const QJsonObject &message : rig.messagesSince(mark)) {
        out.append({message.value(QStringLiteral("type")).toString(),
                    message.value(QStringLiteral("enabled")).toBool()});
    }
    return out;
}

// One utterance for the detector: a loud burst, then the silence that ends it.
void speak(HookedSystemAudio &source)
{
    const std::vector<float> burst = toneSamples(10 * 1024, 0.3F);
    source.pushFloats(burst, 1);
    const std::vector<float> silence(46 * 1024, 0.0F);
    source.pushFloats(silence, 1);
}

// Connects, starts the interview and answers with a plan; streaming then.
void startWithPlan(Rig &rig)
{
    QVERIFY(rig.net.connectAndConfirm());
    rig.engine->setInterviewId(interviewUuid);
    rig.engine->startInterviewWithId();
    rig.net.backend.sendMessage(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_interview_plan")},
                    {QStringLiteral("plan"), QJsonObject{{QStringLiteral("Intro"), QJsonArray{}}}}});
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->status(), InterviewStatus::streaming, 10000);
}

} // namespace

class TestInterviewEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void withCaptureDoubles();
    void withPulseAudio();
    void onlyMicrophoneUnplugged();
};

void TestInterviewEndToEnd::withCaptureDoubles()
{
    Rig rig;
    FakeBackend &backend = rig.net.backend;
    QVERIFY(rig.net.connectAndConfirm());
    BackendTest::LogCapture log;
    QStringList startOrder;
    rig.microphone->duringStart = [&startOrder] { startOrder.append(QStringLiteral("microphone")); };
    rig.systemAudio->duringStart = [&startOrder] { startOrder.append(QStringLiteral("system")); };

    // Identifier, chat sentence, questions, announcement, captures.
    qsizetype mark = rig.mark();
    rig.engine->setInterviewId(QStringLiteral("  ") + interviewUuid + QStringLiteral("\n"));
    rig.engine->startInterviewWithId();
    QCOMPARE(rig.engine->status(), InterviewStatus::waitingForQuestions);
    backend.sendMessage(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("chat_questions")},
        {QStringLiteral("questions"), questionsObject({QStringLiteral("Q1"), QStringLiteral("Q2")})}});
    QTRY_COMPARE(rig.engine->status(), InterviewStatus::streaming);
    QCOMPARE(startOrder, (QStringList{QStringLiteral("microphone"), QStringLiteral("system")}));
    QList<QJsonObject> sent = rig.messagesSince(mark);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).value(QStringLiteral("message")).toString(),
             QStringLiteral("I want to start interview with id ") + interviewUuid);
    QCOMPARE(sent.at(1).value(QStringLiteral("type")).toString(), QStringLiteral("interview_id"));
    QCOMPARE(sent.at(1).value(QStringLiteral("id")).toString(), interviewUuid);
    QCOMPARE(rig.engine->questions().size(), 2);

    // Frames of both captures, valid WAVs, each stream in capture order.
    for (int i = 1; i <= 5; ++i) {
        const std::vector<float> level(3840, 0.01F * float(i));
        rig.microphone->pushFloats(level, 48000, 1);
        const std::vector<float> quiet(3840, 0.002F * float(i));
        rig.systemAudio->pushFloats(quiet, 1);
    }
    QTRY_COMPARE(backend.binaryFrames().size(), 10);
    QVERIFY2(backend.frameFaults().isEmpty(), qPrintable(backend.frameFaults().join(u'\n')));
    for (const char streamByte : {char(0x00), char(0x01)}) {
        const QList<QByteArray> frames = framesOf(backend, streamByte);
        QCOMPARE(frames.size(), 5);
        for (qsizetype i = 1; i < frames.size(); ++i) {
            QCOMPARE(frames.at(i).size(), 1 + 44 + 3840 * 2);
            QVERIFY(firstSample(frames.at(i)) > firstSample(frames.at(i - 1)));
        }
    }

    // Speech start and stop from the detector.
    mark = rig.mark();
    speak(*rig.systemAudio);
    QTRY_COMPARE(rig.typesSince(mark), (QStringList{QStringLiteral("candidate_speech_start"),
                                                    QStringLiteral("candidate_speech_stop")}));

    // Manual mode holds the detector's stop back until the user's trigger.
    rig.engine->selectMode(InterviewMode::assessment);
    rig.engine->setManualMode(true);
    mark = rig.mark();
    speak(*rig.systemAudio);
    QTRY_VERIFY(
        !log.linesStartingWith(QStringLiteral("[Interview] manual: VAD stop suppressed at=")).isEmpty());
    QCOMPARE(rig.typesSince(mark), QStringList{QStringLiteral("candidate_speech_start")});
    BackendTest::runToEnd(rig.engine->sendManualStop());
    QCOMPARE(rig.typesSince(mark), (QStringList{QStringLiteral("candidate_speech_start"),
                                                QStringLiteral("candidate_speech_stop")}));

    // The six switches between the modes.
    const QString followUps = QStringLiteral("set_follow_ups");
    const QString english = QStringLiteral("set_english_assessment");
    mark = rig.mark();
    for (const InterviewMode mode :
         {InterviewMode::english, InterviewMode::transcript, InterviewMode::english,
          InterviewMode::assessment, InterviewMode::transcript, InterviewMode::assessment}) {
        rig.engine->selectMode(mode);
    }
    QCOMPARE(switchesSince(rig, mark), (QList<Switch>{{followUps, false},
                                                      {english, true},
                                                      {english, false},
                                                      {english, true},
                                                      {english, false},
                                                      {followUps, true},
                                                      {followUps, false},
                                                      {followUps, true}}));

    // Navigation and the server's request for the question on screen.
    mark = rig.mark();
    rig.engine->nextQuestion();
    backend.sendMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("request_active_question")}});
    QTRY_COMPARE(backend.textTypes().size(), mark + 2);
    sent = rig.messagesSince(mark);
    QCOMPARE(sent.size(), 2);
    for (const QJsonObject &message : sent) {
        QCOMPARE(message.value(QStringLiteral("type")).toString(), QStringLiteral("active_question"));
        QCOMPARE(message.value(QStringLiteral("question")).toString(), QStringLiteral("Q2"));
    }

    // Finish: "end_interview", the reset at once, and again on the ack.
    mark = rig.mark();
    rig.engine->stopInterview();
    QCOMPARE(rig.engine->status(), InterviewStatus::idle);
    QVERIFY(rig.engine->interviewId().isEmpty());
    QCOMPARE(rig.endedCount, 1);
    QVERIFY(!rig.microphone->isRunning());
    QVERIFY(!rig.systemAudio->isRunning());
    QVERIFY(!rig.systemAudioViewModel->interviewOwnsAudio());
    QCOMPARE(rig.typesSince(mark), QStringList{QStringLiteral("end_interview")});
    QTRY_VERIFY(log.contains(QStringLiteral("[Interview] End interview ack received")));
    QCOMPARE(rig.engine->status(), InterviewStatus::idle);
    QCOMPARE(rig.endedCount, 1);
}

void TestInterviewEndToEnd::withPulseAudio()
{
    if (qEnvironmentVariable("KESTRO_PULSEAUDIO") != QLatin1String("1")) {
        QSKIP("no private PulseAudio server (scripts/test starts one)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Linux has no microphone prompt: the start goes ahead and a microphone
    // that does not open is its own fallback.
    LinuxPermissions linuxPermissions;
    QCOMPARE(linuxPermissions.microphoneAuthorization(), MicrophoneAuthorization::authorized);

    Rig rig(std::make_unique<PulseSystemAudioSource>(), std::make_unique<PulseMicrophoneSource>());
    // The default source is a silent one: the microphone is the input chosen.
    rig.audio.setChosenInput([] { return qEnvironmentVariable("KESTRO_PULSE_MIC"); });
    FakeBackend &backend = rig.net.backend;
    startWithPlan(rig);
    QVERIFY(!rig.engine->audioUnavailable());
    QVERIFY(!rig.engine->microphoneFallbackActive());

    // Each stream's WAVs as they reach the backend, for as long as the log
    // lives.
    std::array<WavReader::ChunkLog, 2> received;
    QObject receiving;
    connect(&backend, &FakeBackend::binaryReceived, &receiving, [&received](int, const QByteArray &frame) {
        if (frame.size() > 1 && (frame.at(0) == 0x00 || frame.at(0) == 0x01)) {
            received.at(size_t(frame.at(0))).add(frame.mid(1));
        }
    });
    // Both captures send (silence) before the tone starts, so that all of it
    // is heard.
    QTRY_VERIFY_WITH_TIMEOUT(!received[0].chunks().isEmpty() && !received[1].chunks().isEmpty(), 10000);

    // A tone into the sink (the call) and into the virtual microphone.
    std::vector<float> tone = toneSamples(48000 * 2, 0.5F);
    const QByteArray toneWav = WAVEncoder::encode(tone, 48000, 1);
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(toneWav);
    file.close();
    // What reached each source: a starved player (or sound server) loses
    // part of the tone before the program could have it.
    std::array<std::unique_ptr<SourceWitness>, 2> witnesses{
        std::make_unique<SourceWitness>(qEnvironmentVariable("KESTRO_PULSE_MIC")),
        std::make_unique<SourceWitness>(qEnvironmentVariable("KESTRO_PULSE_SINK") +
                                        QStringLiteral(".monitor"))};
    QTRY_VERIFY_WITH_TIMEOUT(witnesses[0]->recorded().chunks().size() >= 2 &&
                                 witnesses[1]->recorded().chunks().size() >= 2,
                             10000);
    QProcess sink;
    QProcess microphone;
    sink.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                                          qEnvironmentVariable("KESTRO_PULSE_SINK"), path});
    microphone.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                                                qEnvironmentVariable("KESTRO_PULSE_MIC_FEED"), path});
    // Each stream carries the tone and then silence again.
    const double toneEnergy = WavReader::energyOf(toneWav);
    const auto heard = [&received, toneEnergy] {
        return QStringLiteral("microphone %1 %, system %2 % of the tone's energy")
            .arg(100 * received[0].energy() / toneEnergy, 0, 'f', 2)
            .arg(100 * received[1].energy() / toneEnergy, 0, 'f', 2);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(received[0].passed(0.2 * toneEnergy, 5) &&
                                  received[1].passed(0.2 * toneEnergy, 5) &&
                                  witnesses[0]->recorded().passed(0.2 * toneEnergy, 5) &&
                                  witnesses[1]->recorded().passed(0.2 * toneEnergy, 5),
                              qPrintable(heard()), 15000);
    QVERIFY2(backend.frameFaults().isEmpty(), qPrintable(backend.frameFaults().join(u'\n')));
    // All of the tone on each stream (up to 60 ms of it may have gone to a
    // starved player; a frame is 80 ms), once, at its gain, and as long as
    // played at each stream's rate; no frame louder than the tone.
    const double level = 0.5 / std::numbers::sqrt2;
    for (size_t i = 0; i < received.size(); ++i) {
        const WavReader::ChunkLog &stream = received.at(i);
        // The tone reached the source, all but what a starved player lost;
        // the program sent all of what the source had (a frame is 8 % of
        // it), once, at its gain.
        const double reached = witnesses.at(i)->recorded().energy();
        QVERIFY2(
            reached > 0.8 * toneEnergy && reached < 1.03 * toneEnergy,
            qPrintable(QStringLiteral("the source had %1 %").arg(100 * reached / toneEnergy, 0, 'f', 2)));
        QVERIFY2(
            stream.energy() > 0.98 * reached && stream.energy() < 1.02 * reached,
            qPrintable(heard() +
                       QStringLiteral(", the source had %1 %").arg(100 * reached / toneEnergy, 0, 'f', 2)));
        const QList<QByteArray> frames = stream.chunks();
        const quint32 rate = WavReader::rateOf(frames.first());
        const qsizetype there = WavReader::soundSpan(witnesses.at(i)->recorded().chunks());
        QVERIFY2(WavReader::soundSpan(frames) > (there - 1920) * qsizetype(rate) / SourceWitness::rate,
                 qPrintable(QStringLiteral("%1 of %2").arg(WavReader::soundSpan(frames)).arg(there)));
        for (const double frameLevel : stream.levels()) {
            QVERIFY2(frameLevel < level + 0.01, qPrintable(QString::number(frameLevel)));
        }
    }
    // The players may well have ended while the frames were awaited, and
    // waitForFinished() answers false for a process that already finished.
    for (QProcess *player : {&sink, &microphone}) {
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), QProcess::NotRunning, 30000);
        QCOMPARE(player->exitStatus(), QProcess::NormalExit);
        QCOMPARE(player->exitCode(), 0);
    }

    rig.engine->stopInterview();
    QCOMPARE(rig.engine->status(), InterviewStatus::idle);
    QTRY_VERIFY(!rig.audio.isCapturing() && !rig.audio.isMicCapturing());
    QTRY_VERIFY(backend.textTypes().contains(QStringLiteral("end_interview")));
}

// The interviewer's only microphone unplugged during the interview: both
// servers then make the speakers' monitor the default source, and the
// microphone stream must not carry the call. The panel shows the capture
// failure and "No audio" until the microphone is back, then "Live" again.
void TestInterviewEndToEnd::onlyMicrophoneUnplugged()
{
    if (qEnvironmentVariable("KESTRO_PULSEAUDIO") != QLatin1String("1")) {
        QSKIP("no private PulseAudio server (scripts/test starts one)");
    }
    const QString usb = QStringLiteral("kestro_usb_mic");
    SoundServerDevices devices;
    QVERIFY(devices.plugIn(usb));
    QVERIFY(SoundServerDevices::pactl({QStringLiteral("set-default-source"), usb}));
    QVERIFY(devices.unplug(qEnvironmentVariable("KESTRO_PULSE_MIC")));
    QVERIFY(devices.unplug(qEnvironmentVariable("KESTRO_PULSE_QUIET")));
    QTRY_COMPARE(SoundServerDevices::defaultSource(), usb);

    Rig rig(std::make_unique<PulseSystemAudioSource>(), std::make_unique<PulseMicrophoneSource>());
    rig.audio.setChosenInput([usb] { return usb; });
    CompletionInputPresenter field;
    field.setInterview(rig.engine.get());
    ResponsePresenter response;
    response.setInterview(rig.engine.get());
    FakeBackend &backend = rig.net.backend;
    startWithPlan(rig);
    QCOMPARE(field.statusText(), QStringLiteral("Live"));

    std::array<QList<QByteArray>, 2> received;
    QObject receiving;
    connect(&backend, &FakeBackend::binaryReceived, &receiving, [&received](int, const QByteArray &frame) {
        if (frame.size() > 1 && (frame.at(0) == 0x00 || frame.at(0) == 0x01)) {
            received.at(size_t(frame.at(0))).append(frame.mid(1));
        }
    });
    // The call (440 Hz) and the interviewer (660 Hz), all the while.
    const auto play = [&dir = m_dir](const QString &name, double frequency, const QString &sink) {
        std::vector<float> samples(size_t(48000 * 25));
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.5F * float(std::sin(2.0 * std::numbers::pi * frequency * double(i) / 48000.0));
        }
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(WAVEncoder::encode(samples, 48000, 1));
            file.close();
        }
        auto player = std::make_unique<QProcess>();
        player->start(QStringLiteral("paplay"),
                      {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), sink, file.fileName()});
        return player;
    };
    const std::unique_ptr<QProcess> call =
        play(QStringLiteral("call.wav"), 440.0, qEnvironmentVariable("KESTRO_PULSE_SINK"));
    const std::unique_ptr<QProcess> voice =
        play(QStringLiteral("voice.wav"), 660.0, qEnvironmentVariable("KESTRO_PULSE_MIC_FEED"));
    const auto loud = [](const QList<QByteArray> &frames, qsizetype from) {
        for (qsizetype i = from; i < frames.size(); ++i) {
            if (WavReader::rmsOf(frames.at(i)) > 0.1) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(loud(received[0], 0) && loud(received[1], 0), 15000);

    // Unplugged: the speakers' monitor is the default source now.
    QVERIFY(devices.unplug(usb));
    QTRY_VERIFY_WITH_TIMEOUT(rig.engine->audioUnavailable(), 5000);
    QVERIFY2(SoundServerDevices::defaultSource().endsWith(QLatin1String(".monitor")),
             qPrintable(SoundServerDevices::defaultSource()));
    QCOMPARE(field.statusText(), QStringLiteral("No audio"));
    QCOMPARE(response.audioWarning(),
             QStringLiteral("Could not capture system or microphone audio. Check System Settings."));
    QCOMPARE(rig.engine->status(), InterviewStatus::streaming);
    const qsizetype systemBefore = received[1].size();
    QTest::qWait(1500);
    // The call is still heard on its own stream.
    QVERIFY(loud(received[1], systemBefore));

    // Plugged in again: the interviewer is heard, and the panel is live.
    const qsizetype microphoneBefore = received[0].size();
    QVERIFY(devices.plugIn(usb));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.engine->audioUnavailable(), 5000);
    QCOMPARE(field.statusText(), QStringLiteral("Live"));
    QVERIFY(response.audioWarning().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(loud(received[0], microphoneBefore), 5000);

    for (QProcess *player : {call.get(), voice.get()}) {
        player->kill();
        player->waitForFinished(10000);
    }
    rig.engine->stopInterview();
    QTRY_VERIFY(!rig.audio.isCapturing() && !rig.audio.isMicCapturing());
    // Never the call on the interviewer's stream (a frame's pitch is known
    // to within a few steps); every frame whole.
    for (qsizetype i = 0; i < received[0].size(); ++i) {
        const QByteArray &frame = received[0].at(i);
        if (WavReader::rmsOf(frame) > 0.01) {
            const double pitch = WavReader::dominantFrequency({frame});
            QVERIFY2(std::abs(pitch - 660.0) <= 30.0,
                     qPrintable(
                         QStringLiteral("frame %1 of %2: %3 Hz").arg(i).arg(received[0].size()).arg(pitch)));
        }
    }
    QCOMPARE(WavReader::dominantFrequency(received[1]), 440.0);
    for (const QList<QByteArray> &frames : received) {
        for (const QByteArray &frame : frames) {
            QCOMPARE(WavReader::sampleCount(frame), qsizetype(WavReader::rateOf(frame) * 80 / 1000));
        }
    }
    QVERIFY2(backend.frameFaults().isEmpty(), qPrintable(backend.frameFaults().join(u'\n')));
}

QTEST_GUILESS_MAIN(TestInterviewEndToEnd)
#include "tst_interviewendtoend.moc"
