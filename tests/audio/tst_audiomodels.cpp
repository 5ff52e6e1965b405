#include "Models/AudioModels.h"

#include <QHash>
#include <QTest>

Q_DECLARE_METATYPE(VadConfig)
Q_DECLARE_METATYPE(AudioDevice)

class TestAudioModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void vadConfigEquality_data();
    void vadConfigEquality();
    void captureModeText_data();
    void captureModeText();
    void audioDeviceEquality_data();
    void audioDeviceEquality();
    void audioDevicesKeyedById();
    void captureErrorTexts_data();
    void captureErrorTexts();
    void captureErrorEquality();
};

void TestAudioModels::vadConfigEquality_data()
{
    QTest::addColumn<VadConfig>("config");
    QTest::addColumn<bool>("equalToStandard");

    // Built member by member from the values both capture starters use.
    const VadConfig table{true, 1024, 0.012F, 0.035F, 45, 7, 12, 0.003F, 180};
    QTest::newRow("the standard values") << table << true;

    const auto changed = [&table](auto member, auto value) {
        VadConfig config = table;
        config.*member = value;
        return config;
    };
    QTest::newRow("enabled") << changed(&VadConfig::enabled, false) << false;
    QTest::newRow("hopSize") << changed(&VadConfig::hopSize, qint64(512)) << false;
    QTest::newRow("sensitivityRMS") << changed(&VadConfig::sensitivityRMS, 0.013F) << false;
    QTest::newRow("peakThreshold") << changed(&VadConfig::peakThreshold, 0.036F) << false;
    QTest::newRow("silenceChunks") << changed(&VadConfig::silenceChunks, qint64(44)) << false;
    QTest::newRow("minSpeechChunks") << changed(&VadConfig::minSpeechChunks, qint64(8)) << false;
    QTest::newRow("preSpeechChunks") << changed(&VadConfig::preSpeechChunks, qint64(0)) << false;
    QTest::newRow("noiseGateThreshold") << changed(&VadConfig::noiseGateThreshold, 0.004F) << false;
    QTest::newRow("maxRecordingDurationSecs")
        << changed(&VadConfig::maxRecordingDurationSecs, qint64(181)) << false;
}

void TestAudioModels::vadConfigEquality()
{
    QFETCH(VadConfig, config);
    QFETCH(bool, equalToStandard);
    QCOMPARE(config == VadConfig::standard(), equalToStandard);
    QCOMPARE(config != VadConfig::standard(), !equalToStandard);
}

void TestAudioModels::captureModeText_data()
{
    QTest::addColumn<AudioCaptureMode>("mode");
    QTest::addColumn<QString>("text");

    QTest::newRow("vad") << AudioCaptureMode::vad << QStringLiteral("vad");
    QTest::newRow("continuous") << AudioCaptureMode::continuous << QStringLiteral("continuous");
    QTest::newRow("rawStreaming") << AudioCaptureMode::rawStreaming << QStringLiteral("rawStreaming");
}

void TestAudioModels::captureModeText()
{
    QFETCH(AudioCaptureMode, mode);
    QFETCH(QString, text);
    QCOMPARE(caseName(mode), text);
}

void TestAudioModels::audioDeviceEquality_data()
{
    QTest::addColumn<AudioDevice>("other");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << AudioDevice{QStringLiteral("73"), QStringLiteral("USB Mic"), false} << true;
    QTest::newRow("other name") << AudioDevice{QStringLiteral("73"), QStringLiteral("Headset"), false}
                                << false;
    QTest::newRow("no name") << AudioDevice{QStringLiteral("73"), QString(), false} << false;
    QTest::newRow("other default flag")
        << AudioDevice{QStringLiteral("73"), QStringLiteral("USB Mic"), true} << false;
    QTest::newRow("other id") << AudioDevice{QStringLiteral("74"), QStringLiteral("USB Mic"), false} << false;
}

void TestAudioModels::audioDeviceEquality()
{
    QFETCH(AudioDevice, other);
    QFETCH(bool, equal);
    const AudioDevice device{QStringLiteral("73"), QStringLiteral("USB Mic"), false};
    QCOMPARE(device == other, equal);
}

void TestAudioModels::audioDevicesKeyedById()
{
    // Unequal rows, but the same device for a list keyed by id.
    const AudioDevice first{QStringLiteral("73"), QStringLiteral("USB Mic"), false};
    const AudioDevice renamed{QStringLiteral("73"), QStringLiteral("Headset"), false};
    QVERIFY(first != renamed);

    QHash<QString, AudioDevice> byId;
    for (const AudioDevice &device : {first, renamed}) {
        byId.insert(device.id, device);
    }
    QCOMPARE(byId.size(), 1);
    QCOMPARE(byId.value(QStringLiteral("73")), renamed);
}

void TestAudioModels::captureErrorTexts_data()
{
    QTest::addColumn<CaptureError::Code>("code");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("name");

    QTest::newRow("noDisplay") << CaptureError::Code::noDisplay << 0 << QStringLiteral("No display found")
                               << QStringLiteral("noDisplay");
    QTest::newRow("noPermission") << CaptureError::Code::noPermission << 1
                                  << QStringLiteral("Screen recording permission not granted")
                                  << QStringLiteral("noPermission");
    QTest::newRow("noMicrophone") << CaptureError::Code::noMicrophone << 2
                                  << QStringLiteral("No microphone available")
                                  << QStringLiteral("noMicrophone");
}

void TestAudioModels::captureErrorTexts()
{
    QFETCH(CaptureError::Code, code);
    QFETCH(int, position);
    QFETCH(QString, description);
    QFETCH(QString, name);

    QCOMPARE(static_cast<int>(code), position);
    try {
        throw CaptureError(code);
    } catch (const std::exception &error) {
        QCOMPARE(QString::fromUtf8(error.what()), description);
        const auto *captureError = dynamic_cast<const CaptureError *>(&error);
        QVERIFY(captureError);
        QCOMPARE(captureError->code(), code);
        QCOMPARE(captureError->localizedDescription(), description);
        QCOMPARE(captureError->caseName(), name);
    }
}

void TestAudioModels::captureErrorEquality()
{
    const CaptureError noDisplay(CaptureError::Code::noDisplay);
    QVERIFY(noDisplay == CaptureError(CaptureError::Code::noDisplay));
    QVERIFY(noDisplay != CaptureError(CaptureError::Code::noMicrophone));
    QCOMPARE(qHash(noDisplay), qHash(CaptureError(CaptureError::Code::noDisplay)));
}

QTEST_GUILESS_MAIN(TestAudioModels)
#include "tst_audiomodels.moc"
