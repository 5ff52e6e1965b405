#pragma once

#include "Platform/Permissions.h"

// Linux has no privacy prompt for the microphone or the screen. The
// microphone counts as allowed: one that cannot be opened is the interview
// start's own fallback (the interview then streams the system audio alone).
// Screen recording is allowed whenever there is a screen.
class LinuxPermissions final : public Permissions
{
public:
    [[nodiscard]] MicrophoneAuthorization microphoneAuthorization() override;
    [[nodiscard]] QCoro::Task<bool> requestMicrophoneAccess() override;
    [[nodiscard]] bool hasScreenRecordingAccess() override;
    void requestScreenRecordingAccess() override;
};
