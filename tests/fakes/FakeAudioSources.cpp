#include "fakes/FakeAudioSources.h"

void FakeSystemAudio::start(quint32 sampleRate, BufferHandler onBuffer, StoppedHandler onStopped)
{
    ++m_startCount;
    if (failure) {
        throw *failure;
    }
    m_rate = sampleRate;
    m_onBuffer = std::move(onBuffer);
    m_onStopped = std::move(onStopped);
    m_running = true;
}

void FakeSystemAudio::stop()
{
    if (onStop) {
        onStop();
    }
    ++m_stopCount;
    m_running = false;
    m_onBuffer = {};
    m_onStopped = {};
}

void FakeSystemAudio::probe()
{
    if (failure) {
        throw *failure;
    }
}

void FakeSystemAudio::pushFloats(std::span<const float> samples, int channels,
                                 std::optional<quint32> sampleRate)
{
    push(AudioBuffer{
        .format = AudioFormat{.sampleRate = sampleRate.value_or(m_rate),
                              .channels = channels,
                              .bitsPerSample = 32,
                              .isFloat = true},
        .data = reinterpret_cast<const char *>(samples.data()),
        .byteLength = static_cast<qsizetype>(samples.size_bytes()),
    });
}

void FakeSystemAudio::push(const AudioBuffer &buffer)
{
    if (m_running && m_onBuffer) {
        m_onBuffer(buffer);
    }
}

void FakeSystemAudio::endByItself()
{
    if (m_running && m_onStopped) {
        m_onStopped();
    }
}

std::optional<AudioDevice> FakeMicrophone::inputWithId(const QString &id)
{
    for (const AudioDevice &input : inputs) {
        if (input.id == id) {
            return input;
        }
    }
    if (device && device->id == id) {
        return device;
    }
    return std::nullopt;
}

void FakeMicrophone::start(const AudioDevice &startDevice, BufferHandler onBuffer, StoppedHandler onStopped,
                           DevicesChangedHandler onDevicesChanged)
{
    ++m_startCount;
    if (failure) {
        throw *failure;
    }
    m_startedDevice = startDevice;
    m_onBuffer = std::move(onBuffer);
    m_onStopped = std::move(onStopped);
    m_onDevicesChanged = std::move(onDevicesChanged);
    m_running = true;
}

void FakeMicrophone::watch(StoppedHandler onStopped, DevicesChangedHandler onDevicesChanged)
{
    if (failure) {
        throw *failure;
    }
    m_onStopped = std::move(onStopped);
    m_onDevicesChanged = std::move(onDevicesChanged);
    m_watching = true;
}

void FakeMicrophone::stop()
{
    m_running = false;
    m_watching = false;
    m_onBuffer = {};
    m_onStopped = {};
    m_onDevicesChanged = {};
}

void FakeMicrophone::endByItself(Ending ending)
{
    if ((m_running || m_watching) && m_onStopped) {
        m_onStopped(ending);
    }
}

void FakeMicrophone::unplug(const QString &id, bool endsStream)
{
    inputs.removeIf([&id](const AudioDevice &input) { return input.id == id; });
    if (device && device->id == id) {
        device.reset();
    }
    if (endsStream && m_running && m_startedDevice && m_startedDevice->id == id && m_onStopped) {
        m_onStopped(Ending::deviceGone);
    }
    if ((m_running || m_watching) && m_onDevicesChanged) {
        m_onDevicesChanged();
    }
}

void FakeMicrophone::plugIn(const AudioDevice &input, bool asDefault)
{
    if (asDefault) {
        device = input;
    } else {
        inputs.append(input);
    }
    if ((m_running || m_watching) && m_onDevicesChanged) {
        m_onDevicesChanged();
    }
}

void FakeMicrophone::push(const QByteArray &bytes, std::optional<AudioFormat> format)
{
    if (m_running && m_onBuffer) {
        m_onBuffer(AudioBuffer{.format = format, .data = bytes.constData(), .byteLength = bytes.size()});
    }
}

void FakeMicrophone::pushInt16(std::span<const qint16> samples, quint32 rate, int channels)
{
    push(QByteArray(reinterpret_cast<const char *>(samples.data()),
                    static_cast<qsizetype>(samples.size_bytes())),
         AudioFormat{.sampleRate = rate, .channels = channels, .bitsPerSample = 16, .isFloat = false});
}

void FakeMicrophone::pushFloats(std::span<const float> samples, quint32 rate, int channels)
{
    push(QByteArray(reinterpret_cast<const char *>(samples.data()),
                    static_cast<qsizetype>(samples.size_bytes())),
         AudioFormat{.sampleRate = rate, .channels = channels, .bitsPerSample = 32, .isFloat = true});
}
