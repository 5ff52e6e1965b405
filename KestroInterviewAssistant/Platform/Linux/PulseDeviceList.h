#pragma once

#include "Platform/AudioDeviceList.h"

// The inputs, then the outputs, that the sound server lists, asked over a
// connection of its own that is closed again before devices() returns; a
// device that is both appears once with both channel counts. Monitor sources
// are not listed.
//
// Not Qt Multimedia's lists: its PulseAudio client (Qt 6.4) stays connected
// until the process exits and then drops its connection without the lock of
// its own loop's thread, which may be handling the server's events just then
// (libpulse aborts in pdispatch.c).
class PulseDeviceList : public AudioDeviceList
{
public:
    [[nodiscard]] QList<AudioDeviceEntry> devices() const override;
};
