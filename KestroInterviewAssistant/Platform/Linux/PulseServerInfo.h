#pragma once

#include <QString>

#include <optional>

// What the sound server itself says, asked over a short-lived connection.
namespace PulseServerInfo {

// A source as the server lists it now.
struct Source
{
    QString name;
    QString description;
    quint32 sampleRate = 0;
    int channels = 0;
    // The monitor of a sink: what the speakers play, never a microphone.
    bool isMonitor = false;
};

// The source of that name, or none when there is none (unplugged) or no
// server answers.
[[nodiscard]] std::optional<Source> source(const QString &name);

// The server's default source (the input it records from when nobody names
// one), or none when there is none or no server answers. It may be a monitor:
// with no microphone left, both PulseAudio and PipeWire make a sink's monitor
// the default.
[[nodiscard]] std::optional<Source> defaultSource();

} // namespace PulseServerInfo
