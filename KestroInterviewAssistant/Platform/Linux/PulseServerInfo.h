#pragma once

#include <QList>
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

// A source or sink to choose, by its name, with its description and channels.
struct Device
{
    QString name;
    QString description;
    int channels = 0;
};

// The sources that are not monitors, then the sinks, in the server's order;
// none when no server answers.
struct Devices
{
    QList<Device> inputs;
    QList<Device> outputs;
};
[[nodiscard]] Devices devices();

} // namespace PulseServerInfo
