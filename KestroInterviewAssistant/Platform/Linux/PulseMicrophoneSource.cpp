#include "Platform/Linux/PulseMicrophoneSource.h"

#include "Platform/Linux/PulseRecordStream.h"
#include "Platform/Linux/PulseServerInfo.h"
#include "Utilities/AppIdentity.h"

#include <QAudio>
#include <QAudioDevice>
#include <QMediaDevices>

PulseMicrophoneSource::PulseMicrophoneSource() = default;

PulseMicrophoneSource::~PulseMicrophoneSource()
{
    stop();
}

std::optional<AudioDevice> PulseMicrophoneSource::defaultDevice()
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

void PulseMicrophoneSource::start(const AudioDevice &device, BufferHandler onBuffer)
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
    const QAudioFormat format = input.preferredFormat();
    const auto rate = static_cast<quint32>(std::max(format.sampleRate(), 1));
    const PulseRecordStream::Request request{
        .source = device.id,
        .sampleRate = rate,
        .channels = std::max(format.channelCount(), 1),
        .fragmentFrames = static_cast<int>(rate * packetMilliseconds / 1000),
        .streamName = QStringLiteral("microphone"),
        .threadName = AppIdentity::id() + QStringLiteral(".mic-raw")};
    m_stream = std::make_unique<PulseRecordStream>(request, std::move(onBuffer));
}

void PulseMicrophoneSource::stop()
{
    m_stream.reset();
}
