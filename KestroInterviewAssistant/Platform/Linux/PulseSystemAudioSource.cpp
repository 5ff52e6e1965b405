#include "Platform/Linux/PulseSystemAudioSource.h"

#include "Platform/Linux/PulseRecordStream.h"

namespace {

PulseRecordStream::Request monitorRequest(quint32 sampleRate)
{
    return PulseRecordStream::Request{.source = {},
                                      .followDefaultSink = true,
                                      .sampleRate = sampleRate,
                                      .channels = 1,
                                      .fragmentFrames = PulseSystemAudioSource::framesPerRead,
                                      .streamName = QStringLiteral("system audio")};
}

} // namespace

PulseSystemAudioSource::PulseSystemAudioSource() = default;

PulseSystemAudioSource::~PulseSystemAudioSource()
{
    stop();
}

void PulseSystemAudioSource::start(quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped)
{
    stop();
    // Whichever way it ended, the capture opens the default sink's monitor
    // again.
    m_stream =
        std::make_unique<PulseRecordStream>(monitorRequest(sampleRate), std::move(onBuffer),
                                            [onStopped = std::move(onStopped)](PulseRecordStream::Ending) {
                                                if (onStopped) {
                                                    onStopped();
                                                }
                                            });
}

void PulseSystemAudioSource::stop()
{
    m_stream.reset();
}

void PulseSystemAudioSource::probe()
{
    const PulseRecordStream once(monitorRequest(48000), {});
}
