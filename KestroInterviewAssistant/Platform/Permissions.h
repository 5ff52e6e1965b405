#pragma once

#include <QCoroTask>

// Where the user stands on letting the program hear the microphone.
enum class MicrophoneAuthorization {
    notDetermined,
    restricted,
    denied,
    authorized,
};

// The platform's privacy permissions that the program asks for.
class Permissions
{
public:
    Permissions() = default;
    virtual ~Permissions() = default;
    Permissions(const Permissions &) = delete;
    Permissions &operator=(const Permissions &) = delete;

    // Answers at once, without asking the user.
    [[nodiscard]] virtual MicrophoneAuthorization microphoneAuthorization() = 0;
    // Asks the user where the platform has a prompt; true when access is
    // granted.
    [[nodiscard]] virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;

    // Whether the program may capture the screen and its sound; answers at
    // once.
    [[nodiscard]] virtual bool hasScreenRecordingAccess() = 0;
    // Shows the platform's prompt where there is one and returns without
    // waiting for the answer.
    virtual void requestScreenRecordingAccess() = 0;
};
