#include "Platform/Linux/QtAudioDeviceList.h"

#include <QAudioDevice>
#include <QMediaDevices>

QList<AudioDeviceEntry> QtAudioDeviceList::devices() const
{
    QList<AudioDeviceEntry> entries;
    for (const QAudioDevice &input : QMediaDevices::audioInputs()) {
        entries.append(AudioDeviceEntry{QString::fromUtf8(input.id()), input.description(),
                                        input.maximumChannelCount(), 0});
    }
    for (const QAudioDevice &output : QMediaDevices::audioOutputs()) {
        const QString id = QString::fromUtf8(output.id());
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&id](const AudioDeviceEntry &entry) { return entry.id == id; });
        if (same != entries.end()) {
            same->outputChannels = output.maximumChannelCount();
        } else {
            entries.append(AudioDeviceEntry{id, output.description(), 0, output.maximumChannelCount()});
        }
    }
    return entries;
}
