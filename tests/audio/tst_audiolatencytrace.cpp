#include "Services/AudioCaptureService.h"
#include "Services/AudioLatencyTrace.h"

#include "fakes/FakeAudioSources.h"
#include "fakes/TaskRunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

struct TraceLine
{
    int stream = -1;
    quint64 number = 0;
    qint64 bytes = 0;
    QString source;
    qint64 arrival = 0;
    qint64 ready = 0;
    qint64 published = 0;
    qint64 written = 0;
};

QList<TraceLine> readTrace(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<TraceLine> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 9 || f[0] != "frame") {
            continue;
        }
        lines.append(TraceLine{f[1].toInt(), f[2].toULongLong(), f[3].toLongLong(), QString::fromLatin1(f[4]),
                               f[5].toLongLong(), f[6].toLongLong(), f[7].toLongLong(), f[8].toLongLong()});
    }
    return lines;
}

// A pushed block and the moments just before and after it reached the
// service.
struct Pushed
{
    qint64 before = 0;
    qint64 after = 0;
};

} // namespace

// The benchmark's latency trace: a line for every frame written, whose
// arrival is that of the oldest sample in the frame, and times and sizes
// only.
class TestAudioLatencyTrace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void arrivals_data();
    void arrivals();
    void capturedBeforeThePacketArrived();
    void systemChunkCarriesItsOldestSample();
    void microphoneChunkCarriesItsOldestSample();
    void frameFromNoChunk();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

void TestAudioLatencyTrace::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("trace.txt"));
    // Read once, at the first use.
    qputenv("KESTRO_AUDIO_TRACE", QFile::encodeName(m_path));
    QVERIFY(AudioLatencyTrace::enabled());
    QVERIFY(QFile::exists(m_path));
}

void TestAudioLatencyTrace::arrivals_data()
{
    // Blocks arrive at times 1, 2, 3, ...; then samples are taken.
    QTest::addColumn<QList<int>>("blocks");
    QTest::addColumn<QList<int>>("takes");
    QTest::addColumn<qint64>("oldest");

    QTest::newRow("nothing waits") << QList<int>{} << QList<int>{} << qint64(0);
    QTest::newRow("first block") << QList<int>{100, 100} << QList<int>{} << qint64(1);
    QTest::newRow("part of the first taken") << QList<int>{100, 100} << QList<int>{60} << qint64(1);
    QTest::newRow("the first taken whole") << QList<int>{100, 100} << QList<int>{100} << qint64(2);
    QTest::newRow("across blocks") << QList<int>{100, 100, 100} << QList<int>{150} << qint64(2);
    QTest::newRow("in several takes") << QList<int>{100, 100, 100} << QList<int>{99, 1, 100} << qint64(3);
    QTest::newRow("everything taken") << QList<int>{100, 100} << QList<int>{250} << qint64(0);
    QTest::newRow("empty blocks count for nothing") << QList<int>{0, 100} << QList<int>{} << qint64(2);
}

void TestAudioLatencyTrace::arrivals()
{
    QFETCH(QList<int>, blocks);
    QFETCH(QList<int>, takes);
    QFETCH(qint64, oldest);

    AudioLatencyTrace::SampleArrivals arrivals;
    qint64 at = 0;
    for (const int count : blocks) {
        arrivals.arrived(count, ++at);
    }
    for (const int count : takes) {
        arrivals.taken(count);
    }
    QCOMPARE(arrivals.oldest(), oldest);
    arrivals.clear();
    QCOMPARE(arrivals.oldest(), qint64(0));
}

// A packet of 480 samples at 48 kHz that arrived at 1 s: its first sample
// was captured 479 samples (9.98 ms) earlier, and after 240 are taken the
// oldest left 239 samples earlier; the next packet's first sample is the
// oldest once the first packet is gone.
void TestAudioLatencyTrace::capturedBeforeThePacketArrived()
{
    AudioLatencyTrace::SampleArrivals arrivals;
    const qint64 second = 1'000'000'000;
    arrivals.arrived(480, second, 48000);
    arrivals.arrived(960, 2 * second, 48000);
    QCOMPARE(arrivals.oldest(), second - qint64(479 * 1e9 / 48000));
    arrivals.taken(240);
    QCOMPARE(arrivals.oldest(), second - qint64(239 * 1e9 / 48000));
    arrivals.taken(240);
    QCOMPARE(arrivals.oldest(), 2 * second - qint64(959 * 1e9 / 48000));
    arrivals.taken(959);
    QCOMPARE(arrivals.oldest(), 2 * second);
}

// Six blocks of 1500 samples: the first chunk (3840 samples) is cut in the
// third block's delivery and begins with the first block, the second in the
// sixth's and begins with the 660 left of the third.
void TestAudioLatencyTrace::systemChunkCarriesItsOldestSample()
{
    auto system = std::make_unique<FakeSystemAudio>();
    FakeSystemAudio *source = system.get();
    AudioCaptureService service(std::move(system), std::make_unique<FakeMicrophone>(),
                                std::make_unique<FakeAudioDeviceList>());
    QVERIFY(runTask(service.startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard())).ok());
    QObject::connect(&service, &AudioCaptureService::speechDetected, &service,
                     [](const QByteArray &wav) { AudioLatencyTrace::frameWritten(1, wav.size() + 1); });
    const qsizetype before = readTrace(m_path).size();

    const std::vector<float> block(1500, 0.25F);
    QList<Pushed> pushed;
    for (int i = 0; i < 6; ++i) {
        Pushed p;
        p.before = AudioLatencyTrace::now();
        source->pushFloats(block, 1);
        p.after = AudioLatencyTrace::now();
        pushed.append(p);
    }
    QTRY_COMPARE(readTrace(m_path).size(), before + 2);

    const QList<TraceLine> lines = readTrace(m_path).mid(before);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].source, QStringLiteral("system"));
    QCOMPARE(lines[0].stream, 1);
    QCOMPARE(lines[0].bytes, 44 + 2 * 3840 + 1);
    // A sample was captured its packet's remaining duration before the
    // packet arrived: the first of 1500, and the first of the last 660.
    const auto before1499 = [](qint64 t) { return t - qint64(1499 * 1e9 / 48000); };
    const auto before659 = [](qint64 t) { return t - qint64(659 * 1e9 / 48000); };
    QVERIFY(lines[0].arrival >= before1499(pushed[0].before) - 1 &&
            lines[0].arrival <= before1499(pushed[0].after));
    QCOMPARE(lines[1].bytes, 44 + 2 * 3840 + 1);
    QVERIFY(lines[1].arrival >= before659(pushed[2].before) - 1 &&
            lines[1].arrival <= before659(pushed[2].after));
    QCOMPARE(lines[1].number, lines[0].number + 1);
    for (const TraceLine &line : lines) {
        QVERIFY(line.arrival <= line.ready && line.ready <= line.published && line.published <= line.written);
    }
    service.stopSystemCapture();
}

// 48 kHz mono in two blocks of 2000 samples: the chunk of 3840 is cut in
// the second block's delivery and begins with the first block.
void TestAudioLatencyTrace::microphoneChunkCarriesItsOldestSample()
{
    auto microphone = std::make_unique<FakeMicrophone>();
    FakeMicrophone *source = microphone.get();
    AudioCaptureService service(std::make_unique<FakeSystemAudio>(), std::move(microphone),
                                std::make_unique<FakeAudioDeviceList>());
    QVERIFY(runTask(service.startMicrophoneCapture()).ok());
    QObject::connect(&service, &AudioCaptureService::micAudioDetected, &service,
                     [](const QByteArray &wav) { AudioLatencyTrace::frameWritten(0, wav.size() + 1); });
    const qsizetype before = readTrace(m_path).size();

    const std::vector<float> block(2000, 0.25F);
    Pushed first;
    first.before = AudioLatencyTrace::now();
    source->pushFloats(block, 48000, 1);
    first.after = AudioLatencyTrace::now();
    const qint64 secondBefore = AudioLatencyTrace::now();
    source->pushFloats(block, 48000, 1);
    QTRY_COMPARE(readTrace(m_path).size(), before + 1);

    const TraceLine line = readTrace(m_path).at(before);
    QCOMPARE(line.source, QStringLiteral("microphone"));
    QCOMPARE(line.stream, 0);
    QCOMPARE(line.bytes, 44 + 2 * 3840 + 1);
    // The first of the first 2000 samples, captured 1999 samples before they arrived.
    const qint64 earlier = qint64(1999 * 1e9 / 48000);
    QVERIFY(line.arrival >= first.before - earlier - 1 && line.arrival <= first.after - earlier);
    QVERIFY(line.ready >= secondBefore);
    QVERIFY(line.ready <= line.published && line.published <= line.written);
    service.stopMicrophoneCapture();
}

// A frame that no traced chunk became (an utterance, a chunk published
// outside the trace) still gets its number, with no times of its own.
void TestAudioLatencyTrace::frameFromNoChunk()
{
    const qsizetype before = readTrace(m_path).size();
    AudioLatencyTrace::frameWritten(1, 42);
    {
        const AudioLatencyTrace::Chunk chunk(AudioLatencyTrace::Source::microphone, 5, 6);
    }
    AudioLatencyTrace::frameWritten(1, 43);

    const QList<TraceLine> lines = readTrace(m_path).mid(before);
    QCOMPARE(lines.size(), 2);
    for (const TraceLine &line : lines) {
        QCOMPARE(line.source, QStringLiteral("-"));
        QCOMPARE(line.arrival, qint64(0));
        QVERIFY(line.written > 0);
    }
    QCOMPARE(lines[1].number, lines[0].number + 1);
    QCOMPARE(lines[1].bytes, qint64(43));
}

QTEST_GUILESS_MAIN(TestAudioLatencyTrace)
#include "tst_audiolatencytrace.moc"
