#include "Utilities/WAVEncoder.h"
#include "fakes/WavReader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <vector>

class TestWAVEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void header_data();
    void header();
    void sampleConversion_data();
    void sampleConversion();
    void sampleConversionAtEveryPosition_data();
    void sampleConversionAtEveryPosition();
    void withFlag_data();
    void withFlag();
    void refusesWhatTheHeaderCannotHold_data();
    void refusesWhatTheHeaderCannotHold();
    void readableByPythonWave_data();
    void readableByPythonWave();
};

namespace {

using WavReader::sampleAt;

} // namespace

void TestWAVEncoder::header_data()
{
    QTest::addColumn<int>("sampleCount");
    QTest::addColumn<quint32>("sampleRate");
    QTest::addColumn<quint16>("channels");
    QTest::addColumn<QByteArray>("expectedHeader");

    // RIFF size, "fmt " size, format, channels, rate, byte rate, block align,
    // bits, data size.
    QTest::newRow("empty") << 0 << quint32(48000) << quint16(1)
                           << QByteArray::fromHex("52494646 24000000 57415645 666d7420 10000000 0100 0100"
                                                  "80bb0000 00770100 0200 1000 64617461 00000000");
    QTest::newRow("one 80 ms chunk") << 3840 << quint32(48000) << quint16(1)
                                     << QByteArray::fromHex(
                                            "52494646 241e0000 57415645 666d7420 10000000 0100 0100"
                                            "80bb0000 00770100 0200 1000 64617461 001e0000");
    // Interleaved stereo: the data size counts every element, not frames.
    QTest::newRow("stereo") << 6 << quint32(44100) << quint16(2)
                            << QByteArray::fromHex("52494646 30000000 57415645 666d7420 10000000 0100 0200"
                                                   "44ac0000 10b10200 0400 1000 64617461 0c000000");
}

void TestWAVEncoder::header()
{
    QFETCH(int, sampleCount);
    QFETCH(quint32, sampleRate);
    QFETCH(quint16, channels);
    QFETCH(QByteArray, expectedHeader);

    const std::vector<float> samples(sampleCount, 0.25F);
    const QByteArray wav = WAVEncoder::encode(samples, sampleRate, channels);
    QCOMPARE(wav.size(), WAVEncoder::headerSize + 2 * sampleCount);
    QCOMPARE(wav.left(WAVEncoder::headerSize).toHex(' '), expectedHeader.toHex(' '));
    if (sampleCount == 3840) {
        QCOMPARE(wav.size(), 7724);
    }
}

void TestWAVEncoder::sampleConversion_data()
{
    QTest::addColumn<float>("input");
    QTest::addColumn<qint16>("expected");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("0.5") << 0.5F << qint16(16383);
    QTest::newRow("-0.5") << -0.5F << qint16(-16383);
    QTest::newRow("0.99999 truncates") << 0.99999F << qint16(32766);
    QTest::newRow("-0.99999 truncates toward zero") << -0.99999F << qint16(-32766);
    QTest::newRow("tiny negative") << -0.00001F << qint16(0);
    QTest::newRow("1.0") << 1.0F << qint16(32767);
    QTest::newRow("1.5") << 1.5F << qint16(32767);
    QTest::newRow("-1.0 is symmetric") << -1.0F << qint16(-32767);
    QTest::newRow("-1.5") << -1.5F << qint16(-32767);
    QTest::newRow("+inf") << inf << qint16(32767);
    QTest::newRow("-inf") << -inf << qint16(-32767);
    QTest::newRow("NaN") << nan << qint16(32767);
    QTest::newRow("negative NaN") << -nan << qint16(32767);
    QTest::newRow("0.0") << 0.0F << qint16(0);
    QTest::newRow("-0.0") << -0.0F << qint16(0);
}

void TestWAVEncoder::sampleConversion()
{
    QFETCH(float, input);
    QFETCH(qint16, expected);

    // Between two known neighbours, so that position and order are checked too.
    const QList<float> samples{0.5F, input, -0.5F};
    const QByteArray wav = WAVEncoder::encode(samples, 16000, 1);
    QCOMPARE(wav.size(), WAVEncoder::headerSize + 6);
    QCOMPARE(sampleAt(wav, 0), qint16(16383));
    QCOMPARE(sampleAt(wav, 1), expected);
    QCOMPARE(sampleAt(wav, 2), qint16(-16383));
}

// Long buffers are converted several samples at a time: every value must come
// out the same at every position of such a block and in the rest after the
// last block.
void TestWAVEncoder::sampleConversionAtEveryPosition_data()
{
    sampleConversion_data();
    const float belowOne = std::nextafter(1.0F, 0.0F);
    QTest::newRow("just below 1.0") << belowOne << qint16(32766);
    QTest::newRow("just above -1.0") << -belowOne << qint16(-32766);
    QTest::newRow("just below -1.0") << std::nextafter(-1.0F, -2.0F) << qint16(-32767);
    QTest::newRow("beyond any integer") << 1e10F << qint16(32767);
    QTest::newRow("below any integer") << -1e10F << qint16(-32767);
    QTest::newRow("smallest subnormal") << std::numeric_limits<float>::denorm_min() << qint16(0);
    QTest::newRow("negative subnormal") << -std::numeric_limits<float>::denorm_min() << qint16(0);
}

void TestWAVEncoder::sampleConversionAtEveryPosition()
{
    QFETCH(float, input);
    QFETCH(qint16, expected);

    constexpr qsizetype length = 43; // blocks and a rest of any likely width
    for (qsizetype position = 0; position < length; ++position) {
        QList<float> samples(length, 0.25F);
        samples[position] = input;
        const QByteArray wav = WAVEncoder::encode(samples, 16000, 1);
        QCOMPARE(wav.size(), WAVEncoder::headerSize + 2 * length);
        for (qsizetype i = 0; i < length; ++i) {
            QCOMPARE(sampleAt(wav, i), i == position ? expected : qint16(8191));
        }
    }
}

void TestWAVEncoder::withFlag_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<quint8>("flag");

    QTest::newRow("system audio, empty") << QList<float>{} << quint8(0x01);
    QTest::newRow("microphone") << QList<float>{0.1F, -0.2F, 0.3F} << quint8(0x00);
    QTest::newRow("any byte") << QList<float>{1.0F} << quint8(0xff);
}

void TestWAVEncoder::withFlag()
{
    QFETCH(QList<float>, samples);
    QFETCH(quint8, flag);

    const QByteArray frame = WAVEncoder::encodeWithFlag(samples, 48000, flag);
    QCOMPARE(frame.size(), 1 + WAVEncoder::headerSize + 2 * samples.size());
    QCOMPARE(quint8(frame.at(0)), flag);
    QCOMPARE(frame.mid(1), WAVEncoder::encode(samples, 48000, 1));
}

void TestWAVEncoder::refusesWhatTheHeaderCannotHold_data()
{
    QTest::addColumn<quint32>("sampleRate");
    QTest::addColumn<quint16>("channels");
    QTest::addColumn<bool>("refused");

    QTest::newRow("largest rate, mono") << quint32(0x7fffffff) << quint16(1) << false;
    QTest::newRow("rate of 2^31") << quint32(0x80000000) << quint16(1) << true;
    QTest::newRow("largest rate") << std::numeric_limits<quint32>::max() << quint16(1) << true;
    QTest::newRow("rate x channels of 2^31") << quint32(0x40000000) << quint16(2) << true;
    QTest::newRow("32767 channels") << quint32(8000) << quint16(32767) << false;
    QTest::newRow("32768 channels") << quint32(1) << quint16(32768) << true;
}

void TestWAVEncoder::refusesWhatTheHeaderCannotHold()
{
    QFETCH(quint32, sampleRate);
    QFETCH(quint16, channels);
    QFETCH(bool, refused);

    const QList<float> samples{0.5F, -0.5F};
    const QByteArray wav = WAVEncoder::encode(samples, sampleRate, channels);
    QCOMPARE(wav.isEmpty(), refused);
    if (!refused) {
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 28), sampleRate * channels * 2);
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 32), quint16(channels * 2));
    }
    if (channels == 1) {
        QCOMPARE(WAVEncoder::encodeWithFlag(samples, sampleRate, 0x01).isEmpty(), refused);
    }
}

void TestWAVEncoder::readableByPythonWave_data()
{
    QTest::addColumn<quint32>("sampleRate");
    QTest::addColumn<quint16>("channels");
    QTest::addColumn<int>("sampleCount");

    QTest::newRow("one 80 ms chunk") << quint32(48000) << quint16(1) << 3840;
    QTest::newRow("stereo") << quint32(44100) << quint16(2) << 882;
}

void TestWAVEncoder::readableByPythonWave()
{
    QFETCH(quint32, sampleRate);
    QFETCH(quint16, channels);
    QFETCH(int, sampleCount);

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        QSKIP("python3 is not installed");
    }

    // Known values first, then a ramp over the whole range.
    const QList<float> known{0.5F, -0.5F, 1.0F, -1.0F, 0.0F, 0.99999F, 2.0F, -0.25F};
    const QList<qint16> knownEncoded{16383, -16383, 32767, -32767, 0, 32766, 32767, -8191};
    std::vector<float> samples(known.cbegin(), known.cend());
    while (samples.size() < std::size_t(sampleCount)) {
        samples.push_back(std::sin(float(samples.size())) * 0.8F);
    }

    QTemporaryFile file;
    QVERIFY(file.open());
    QVERIFY(file.write(WAVEncoder::encode(samples, sampleRate, channels)) > 0);
    file.close();

    const QString script = QStringLiteral(
        "import struct, sys, wave\n"
        "with wave.open(sys.argv[1], 'rb') as w:\n"
        "    n = w.getnframes()\n"
        "    data = w.readframes(n)\n"
        "    values = struct.unpack('<%dh' % (len(data) // 2), data)\n"
        "    print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, len(values), *values[:8])\n");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script, file.fileName()});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);

    QStringList expected{QString::number(channels), QStringLiteral("2"), QString::number(sampleRate),
                         QString::number(sampleCount / channels), QString::number(sampleCount)};
    for (const qint16 value : knownEncoded) {
        expected.append(QString::number(value));
    }
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), expected.join(QLatin1Char(' ')));
}

QTEST_GUILESS_MAIN(TestWAVEncoder)
#include "tst_wavencoder.moc"
