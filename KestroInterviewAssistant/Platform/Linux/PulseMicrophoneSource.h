#pragma once

#include "Platform/MicrophoneSource.h"

#include <QAudioDevice>

#include <memory>

class QThread;
class QObject;

// The microphone through Qt Multimedia, on a thread of its own (its name is
// the application identifier followed by ".mic-raw"). The default input is
// the sound server's default source, looked up by name: Qt marks none as
// default.
class QtMicrophoneSource : public MicrophoneSource
{
public:
    QtMicrophoneSource();
    ~QtMicrophoneSource() override;

    [[nodiscard]] std::optional<AudioDevice> defaultDevice() override;
    void start(const AudioDevice &device, BufferHandler onBuffer) override;
    void stop() override;

private:
    std::unique_ptr<QThread> m_thread;
    // Lives on m_thread; owns the audio source and the sink it writes to.
    QObject *m_anchor = nullptr;
};
