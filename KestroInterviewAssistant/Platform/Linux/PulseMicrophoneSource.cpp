#include "Platform/Linux/PulseMicrophoneSource.h"

#include "Platform/Linux/PulseRecordStream.h"
#include "Platform/Linux/PulseServerInfo.h"

#include <pulse/def.h>

#include <algorithm>

namespace {

std::optional<AudioDevice> inputOf(const std::optional<PulseServerInfo::Source> &source)
{
    if (!source || source->isMonitor) {
        return std::nullopt;
    }
    return AudioDevice{source->name, source->description, false};
}

PulseRecordStream::EndedHandler endedAs(MicrophoneSource::StoppedHandler onStopped)
{
    return [onStopped = std::move(onStopped)](PulseRecordStream::Ending ending) {
        if (onStopped) {
            onStopped(ending == PulseRecordStream::Ending::sourceGone ? MicrophoneSource::Ending::deviceGone
                                                                      : MicrophoneSource::Ending::serverGone);
        }
    };
}

const QString streamName = QStringLiteral("microphone");

} // namespace

PulseMicrophoneSource::PulseMicrophoneSource() = default;

PulseMicrophoneSource::~PulseMicrophoneSource()
{
    stop();
}

std::optional<AudioDevice> PulseMicrophoneSource::defaultDevice()
{
    return inputOf(PulseServerInfo::defaultSource());
}

std::optional<AudioDevice> PulseMicrophoneSource::inputWithId(const QString &id)
{
    return inputOf(PulseServerInfo::source(id));
}

void PulseMicrophoneSource::start(const AudioDevice &device, BufferHandler onBuffer, StoppedHandler onStopped,
                                  DevicesChangedHandler onDevicesChanged)
{
    stop();
    const std::optional<PulseServerInfo::Source> source = PulseServerInfo::source(device.id);
    if (!source || source->isMonitor) {
        throw AudioPlatformError(QStringLiteral("PulseAudio"), PA_ERR_NOENTITY,
                                 QStringLiteral("The audio input is gone"));
    }
    const quint32 rate = std::max<quint32>(source->sampleRate, 1);
    const PulseRecordStream::Request request{.source = source->name,
                                             .watchSources = true,
                                             .sampleRate = rate,
                                             .channels = std::max(source->channels, 1),
                                             .fragmentFrames =
                                                 static_cast<int>(rate * packetMilliseconds / 1000),
                                             .streamName = streamName};
    m_stream = std::make_unique<PulseRecordStream>(
        request, std::move(onBuffer), endedAs(std::move(onStopped)), std::move(onDevicesChanged));
}

void PulseMicrophoneSource::watch(StoppedHandler onStopped, DevicesChangedHandler onDevicesChanged)
{
    stop();
    PulseRecordStream::Request request;
    request.watchSources = true;
    request.streamName = streamName;
    m_stream = std::make_unique<PulseRecordStream>(request, BufferHandler{}, endedAs(std::move(onStopped)),
                                                   std::move(onDevicesChanged));
}

void PulseMicrophoneSource::stop()
{
    m_stream.reset();
}
