#pragma once

#include "Platform/Permissions.h"

#include <QCoroTimer>

#include <chrono>

// The permissions as a test sets them; for the microphone the prompt answers with
// promptAnswer, at once or (answerLater) from the event loop, as a user would.
class FakePermissions final : public Permissions
{
public:
    [[nodiscard]] MicrophoneAuthorization microphoneAuthorization() override { return authorization; }
    [[nodiscard]] QCoro::Task<bool> requestMicrophoneAccess() override
    {
        ++requestCount;
        if (answerLater) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        co_return promptAnswer;
    }
    [[nodiscard]] bool hasScreenRecordingAccess() override { return screenRecording; }
    void requestScreenRecordingAccess() override { ++screenRecordingRequestCount; }

    MicrophoneAuthorization authorization = MicrophoneAuthorization::authorized;
    bool promptAnswer = true;
    bool answerLater = false;
    int requestCount = 0;
    bool screenRecording = true;
    int screenRecordingRequestCount = 0;
};
