#pragma once

#include "standins/FakeBackend.h"
#include "standins/FakeClerkServer.h"
#include "standins/ScriptedBackend.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

// The stand-ins as scripts/run starts them (every address has an account,
// the code is fixed, the backend takes the identity service's tokens only),
// in process and quicker, on ports of 127.0.0.1.
namespace StandInTest {

inline QString key()
{
    return QString::fromLatin1("pk_test_" + QByteArrayLiteral("clerk.kestro.example$").toBase64());
}

inline QString localURL(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

inline const QString code = QStringLiteral("424242");

// How long a start of the real program, or one step of its run, may take on
// a loaded machine: a sanitizer build with every core busy (two test runs
// and a build at once) starts many times slower than alone. Only a program
// that hangs comes near it.
inline constexpr int loadedMachineMs = 120000;

struct StandIns
{
    StandIns()
        : identity(key(), true)
    {
        using namespace std::chrono_literals;
        identity.setEveryAddressHasAccount(true);
        identity.setFixedCode(code);
        identity.setAdoptUnknownDevBrowsers(true);
        backend.setTokenValidator(
            [this](const QString &token) { return identity.isValidSessionToken(token); });
        StandInTiming timing;
        timing.stageDelay = 5ms;
        timing.chunkIntervalMin = 1ms;
        timing.chunkIntervalMax = 2ms;
        timing.firstAssessment = 50ms;
        timing.activeQuestionRequest = 5ms;
        script = std::make_unique<ScriptedBackend>(backend, timing);
        ok = identity.listen() && backend.listen();
    }

    // The options that point the program at them.
    [[nodiscard]] QStringList options() const
    {
        return {QStringLiteral("--stand-in-backend"), localURL(backend.port()),
                QStringLiteral("--stand-in-identity"), localURL(identity.port())};
    }

    FakeClerkServer identity;
    FakeBackend backend;
    std::unique_ptr<ScriptedBackend> script;
    bool ok = false;
};

} // namespace StandInTest
