#pragma once

#include "Platform/AudioDeviceList.h"

// The inputs, then the outputs, that Qt Multimedia lists; a device that is
// both appears once with both channel counts. Monitor sources are not listed.
class QtAudioDeviceList : public AudioDeviceList
{
public:
    [[nodiscard]] QList<AudioDeviceEntry> devices() const override;
};
