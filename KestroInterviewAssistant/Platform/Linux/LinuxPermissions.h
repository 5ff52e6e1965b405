#pragma once

#include "Platform/MicrophoneSource.h"
#include "Platform/Permissions.h"

#include <memory>

// Linux has no microphone permission to ask for: access is there when the
// default input opens.
class LinuxPermissions final : public Permissions
{
public:
    // The source is opened and closed again for each check; it must not be
    // the one the capture service uses.
    explicit LinuxPermissions(std::unique_ptr<MicrophoneSource> probe);

    [[nodiscard]] MicrophoneAuthorization microphoneAuthorization() override;
    [[nodiscard]] QCoro::Task<bool> requestMicrophoneAccess() override;

private:
    std::unique_ptr<MicrophoneSource> m_probe;
};
