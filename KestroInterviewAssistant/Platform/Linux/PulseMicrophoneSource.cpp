#include "Platform/Linux/PulseMicrophoneSource.h"

#include "Platform/Linux/PulseRecordStream.h"
#include "Platform/Linux/PulseServerInfo.h"

#include <QAudio>
#include <QAudioDevice>
#include <QMediaDevices>

namespace {

// The input Qt Multimedia lists under the sound server's source name; null
// when there is none.
QAudioDevice listedInput(const QString &id)
{
    for (const QAudioDevice &input : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(input.id()) == id) {
            return input;
        }
    }
    return {};
}

} // namespace

PulseMicrophoneSource::PulseMicrophoneSource() = default;

PulseMicrophoneSource::~PulseMicrophoneSource()
{
    stop();
}

std::optional<AudioDevice> PulseMicrophoneSource::defaultDevice()
{
    const std::optional<QString> name = PulseServerInfo::defaultSourceName();
    QAudioDevice chosen = name ? listedInput(*name) : QAudioDevice();
    if (chosen.isNull()) {
        chosen = QMediaDevices::defaultAudioInput();
    }
    if (chosen.isNull()) {
        return std::nullopt;
    }
    return AudioDevice{QString::fromUtf8(chosen.id()), chosen.description(), false};
}

std::optional<AudioDevice> PulseMicrophoneSource::inputWithId(const QString &id)
{
    const QAudioDevice input = listedInput(id);
    if (input.isNull()) {
        return std::nullopt;
    }
    return AudioDevice{QString::fromUtf8(input.id()), input.description(), false};
}

void PulseMicrophoneSource::start(const AudioDevice &device, BufferHandler onBuffer, StoppedHandler onStopped)
{
    stop();
    const QAudioDevice input = listedInput(device.id);
    if (input.isNull()) {
        throw AudioPlatformError(QStringLiteral("QtMultimedia"), QAudio::OpenError,
                                 QStringLiteral("The audio input is gone"));
    }
    const QAudioFormat format = input.preferredFormat();
    const auto rate = static_cast<quint32>(std::max(format.sampleRate(), 1));
    const PulseRecordStream::Request request{.source = device.id,
                                             .sampleRate = rate,
                                             .channels = std::max(format.channelCount(), 1),
                                             .fragmentFrames =
                                                 static_cast<int>(rate * packetMilliseconds / 1000),
                                             .streamName = QStringLiteral("microphone")};
    m_stream = std::make_unique<PulseRecordStream>(request, std::move(onBuffer), std::move(onStopped));
}

void PulseMicrophoneSource::stop()
{
    m_stream.reset();
}
