#include "Platform/Linux/QtMicrophoneSource.h"

#include "Platform/Linux/PulseServerInfo.h"
#include "Utilities/AppIdentity.h"

#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

namespace {

// Receives what the audio source writes and hands it on as one buffer.
class BufferSink : public QIODevice
{
public:
    BufferSink(AudioFormat format, MicrophoneSource::BufferHandler handler, QObject *parent)
        : QIODevice(parent)
        , m_format(format)
        , m_handler(std::move(handler))
    {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        m_handler(AudioBuffer{.format = m_format, .data = data, .byteLength = length});
        return length;
    }

private:
    AudioFormat m_format;
    MicrophoneSource::BufferHandler m_handler;
};

AudioFormat toAudioFormat(const QAudioFormat &format)
{
    return AudioFormat{.sampleRate = static_cast<quint32>(std::max(format.sampleRate(), 0)),
                       .channels = format.channelCount(),
                       .bitsPerSample = format.bytesPerSample() * 8,
                       .isFloat = format.sampleFormat() == QAudioFormat::Float};
}

} // namespace

QtMicrophoneSource::QtMicrophoneSource() = default;

QtMicrophoneSource::~QtMicrophoneSource()
{
    stop();
}

std::optional<AudioDevice> QtMicrophoneSource::defaultDevice()
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const std::optional<QString> name = PulseServerInfo::defaultSourceName();
    QAudioDevice chosen;
    if (name) {
        for (const QAudioDevice &input : inputs) {
            if (QString::fromUtf8(input.id()) == *name) {
                chosen = input;
                break;
            }
        }
    }
    if (chosen.isNull()) {
        chosen = QMediaDevices::defaultAudioInput();
    }
    if (chosen.isNull()) {
        return std::nullopt;
    }
    return AudioDevice{QString::fromUtf8(chosen.id()), chosen.description(), false};
}

void QtMicrophoneSource::start(const AudioDevice &device, BufferHandler onBuffer)
{
    stop();
    QAudioDevice input;
    for (const QAudioDevice &candidate : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(candidate.id()) == device.id) {
            input = candidate;
            break;
        }
    }
    if (input.isNull()) {
        throw AudioPlatformError(QStringLiteral("QtMultimedia"), QAudio::OpenError,
                                 QStringLiteral("The audio input is gone"));
    }

    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(AppIdentity::id() + QStringLiteral(".mic-raw"));
    m_anchor = new QObject;
    m_anchor->moveToThread(m_thread.get());
    m_thread->start();

    QAudio::Error error = QAudio::NoError;
    QObject *anchor = m_anchor;
    QMetaObject::invokeMethod(
        m_anchor,
        [anchor, input, &onBuffer, &error] {
            const QAudioFormat format = input.preferredFormat();
            auto *sink = new BufferSink(toAudioFormat(format), std::move(onBuffer), anchor);
            sink->setObjectName(QStringLiteral("sink"));
            sink->open(QIODevice::WriteOnly);
            auto *source = new QAudioSource(input, format, anchor);
            source->setObjectName(QStringLiteral("source"));
            source->start(sink);
            error = source->error();
        },
        Qt::BlockingQueuedConnection);
    if (error != QAudio::NoError) {
        stop();
        throw AudioPlatformError(QStringLiteral("QtMultimedia"), error,
                                 QStringLiteral("The audio input could not be opened"));
    }
}

void QtMicrophoneSource::stop()
{
    if (!m_thread) {
        return;
    }
    QObject *anchor = m_anchor;
    // Stop and delete on the thread the audio source lives on; after this no
    // buffer is delivered any more.
    QMetaObject::invokeMethod(
        m_anchor,
        [anchor] {
            auto *source = anchor->findChild<QAudioSource *>(QStringLiteral("source"));
            auto *sink = anchor->findChild<QIODevice *>(QStringLiteral("sink"));
            if (source != nullptr) {
                source->stop();
            }
            delete source;
            delete sink;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_anchor;
    m_anchor = nullptr;
    m_thread.reset();
}
