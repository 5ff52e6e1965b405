#include "interview/interviewtestsupport.h"

#include <QTest>

// The stand-alone system-audio view model: the permission check, the capture
// in voice-activity mode, and utterances as 0x01 frames only while no
// interview owns the audio.
using namespace InterviewTest;

namespace {

// A sound server that answers the probe but refuses the capture.
class ProbeOnlySystemAudio : public FakeSystemAudio
{
public:
    void probe() override {}
};

} // namespace

class TestSystemAudioViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void utterancesOnlyWithoutInterview();
    void permissionMissing();
    void startFailureAndRepeat();
};

void TestSystemAudioViewModel::utterancesOnlyWithoutInterview()
{
    Rig rig;
    QVERIFY(rig.net.connectAndConfirm());
    SystemAudioViewModel &viewModel = *rig.systemAudioViewModel;
    BackendTest::LogCapture log;

    const QByteArray utterance = BackendTest::numberedChunk(42, 4800);
    Q_EMIT rig.audio.speechDetected(utterance);
    QTRY_COMPARE(rig.net.backend.binaryFrames().size(), 1);
    const QByteArray frame = rig.net.backend.binaryFrames().first();
    QCOMPARE(frame.size(), utterance.size() + 1);
    QCOMPARE(frame.at(0), char(0x01));
    QCOMPARE(frame.mid(1), utterance);

    // While the interview forwards, one frame per chunk: the engine's own.
    rig.startStreaming();
    QVERIFY(viewModel.interviewOwnsAudio());
    Q_EMIT rig.audio.speechDetected(BackendTest::numberedChunk(43));
    (void)rig.typesSince(0);
    QCOMPARE(rig.net.backend.binaryFrames().size(), 2);
    rig.engine->pauseInterview();
    QVERIFY(!viewModel.interviewOwnsAudio());
    Q_EMIT rig.audio.speechDetected(BackendTest::numberedChunk(44));
    QTRY_COMPARE(rig.net.backend.binaryFrames().size(), 3);

    // Owned without a connection: no frame and no log line.
    viewModel.setInterviewOwnsAudio(true);
    rig.net.ws.disconnect();
    Q_EMIT rig.audio.speechDetected(utterance);
    QVERIFY(log.linesStartingWith(QStringLiteral("[SystemAudio]")).isEmpty());
    viewModel.setInterviewOwnsAudio(false);
    Q_EMIT rig.audio.speechDetected(utterance);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[SystemAudio] sendBinary failed: ")).size(), 1);
}

void TestSystemAudioViewModel::permissionMissing()
{
    Rig rig;
    SystemAudioViewModel &viewModel = *rig.systemAudioViewModel;
    rig.systemAudio->failure = AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("refused"));
    QSignalSpy granted(&viewModel, &SystemAudioViewModel::permissionGrantedChanged);
    viewModel.startCapture();
    QTRY_COMPARE(granted.size(), 1);
    QVERIFY(!viewModel.permissionGranted());
    QCOMPARE(rig.settings.opened, QStringList{SystemSettings::privacyScreenCapture});
    QCoreApplication::processEvents();
    QVERIFY(!viewModel.isCapturing());
    QVERIFY(!viewModel.error());
}

void TestSystemAudioViewModel::startFailureAndRepeat()
{
    Rig rig;
    SystemAudioViewModel &viewModel = *rig.systemAudioViewModel;
    QSignalSpy granted(&viewModel, &SystemAudioViewModel::permissionGrantedChanged);
    viewModel.startCapture();
    QTRY_VERIFY(viewModel.isCapturing());
    QVERIFY(viewModel.permissionGranted());
    QCOMPARE(rig.audio.captureMode(), AudioCaptureMode::vad);
    QCOMPARE(rig.systemAudio->startCount(), 1);

    // A second start leaves the running capture as it is.
    viewModel.startCapture();
    QTRY_COMPARE(granted.size(), 2);
    QCOMPARE(rig.systemAudio->startCount(), 1);
    QVERIFY(viewModel.isCapturing());

    // The shortcut stops it, and isCapturing follows the service.
    rig.audio.stopMicrophoneCapture();
    rig.audio.stopSystemCapture();
    QTRY_VERIFY(!viewModel.isCapturing());

    // Permission there, but the start fails: its description is published.
    auto failing = std::make_unique<ProbeOnlySystemAudio>();
    failing->failure = AudioPlatformError(QStringLiteral("pulse"), 1, QStringLiteral("Connection refused"));
    AudioCaptureService audio(std::move(failing), std::make_unique<FakeMicrophone>(),
                              std::make_unique<FakeAudioDeviceList>());
    SystemAudioViewModel other(audio, rig.net.ws, rig.settings);
    QSignalSpy error(&other, &SystemAudioViewModel::errorChanged);
    other.startCapture();
    QTRY_COMPARE(error.size(), 1);
    QVERIFY(other.permissionGranted());
    QCOMPARE(other.error().value_or(QString()), QStringLiteral("Connection refused"));
    QCoreApplication::processEvents();
    QVERIFY(!other.isCapturing());
}

QTEST_GUILESS_MAIN(TestSystemAudioViewModel)
#include "tst_systemaudioviewmodel.moc"
