#pragma once

#include <QList>
#include <QString>

// One audio device of the system with its channel counts per direction.
struct AudioDeviceEntry
{
    QString id;
    QString name;
    int inputChannels = 0;
    int outputChannels = 0;

    friend bool operator==(const AudioDeviceEntry &, const AudioDeviceEntry &) = default;
};

// The system's audio devices, in the order the system lists them.
class AudioDeviceList
{
public:
    AudioDeviceList() = default;
    virtual ~AudioDeviceList() = default;
    AudioDeviceList(const AudioDeviceList &) = delete;
    AudioDeviceList &operator=(const AudioDeviceList &) = delete;

    [[nodiscard]] virtual QList<AudioDeviceEntry> devices() const = 0;
};
