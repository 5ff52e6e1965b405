#include "Platform/Linux/PulseDeviceList.h"

#include "Platform/Linux/PulseServerInfo.h"

#include <algorithm>

QList<AudioDeviceEntry> PulseDeviceList::devices() const
{
    const PulseServerInfo::Devices server = PulseServerInfo::devices();
    QList<AudioDeviceEntry> entries;
    for (const PulseServerInfo::Device &input : server.inputs) {
        entries.append(AudioDeviceEntry{input.name, input.description, input.channels, 0});
    }
    for (const PulseServerInfo::Device &output : server.outputs) {
        auto same = std::find_if(entries.begin(), entries.end(), [&output](const AudioDeviceEntry &entry) {
            return entry.id == output.name;
        });
        if (same != entries.end()) {
            same->outputChannels = output.channels;
        } else {
            entries.append(AudioDeviceEntry{output.name, output.description, 0, output.channels});
        }
    }
    return entries;
}
