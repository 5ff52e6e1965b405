#pragma once

#include "Services/KestroAPIService.h"
#include "Services/WebSocketService.h"
#include "fakes/FakeSessionTokens.h"
#include "fakes/FixedMachineIdentity.h"
#include "fakes/TaskRunner.h"
#include "standins/FakeBackend.h"

#include <QByteArray>
#include <QEventLoop>
#include <QMutex>
#include <QSignalSpy>
#include <QStringList>
#include <QtEndian>
#include <QtGlobal>

#include <QCoroTask>

#include <cstring>
#include <exception>

// Helpers for the tests of the backend link.
namespace BackendTest {

// Runs the task to its end in a nested event loop and gives its failure, if
// any. (QCoro::waitFor never returns when the task throws after suspending.)
inline std::exception_ptr runToEnd(QCoro::Task<> task)
{
    return runTask(std::move(task)).error;
}

// A mono 16-bit WAV chunk whose first two samples carry a sequence number, so
// that the order of frames can be read back on the server.
inline QByteArray numberedChunk(quint32 sequence, int sampleCount = 640, quint32 sampleRate = 16000)
{
    const quint32 dataSize = static_cast<quint32>(sampleCount) * 2;
    QByteArray wav(44 + static_cast<qsizetype>(dataSize), '\0');
    char *p = wav.data();
    std::memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataSize, p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint32>(sampleRate, p + 24);
    qToLittleEndian<quint32>(sampleRate * 2, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataSize, p + 40);
    qToLittleEndian<quint16>(static_cast<quint16>(sequence & 0xFFFF), p + 44);
    qToLittleEndian<quint16>(static_cast<quint16>(sequence >> 16), p + 46);
    return wav;
}

// The sequence number of a frame (stream byte, then a numberedChunk).
inline quint32 frameSequence(const QByteArray &frame)
{
    return qFromLittleEndian<quint16>(frame.constData() + 45) |
           (static_cast<quint32>(qFromLittleEndian<quint16>(frame.constData() + 47)) << 16);
}

// Collects every message the process logs while it lives (all categories,
// all levels) and passes each on to the handler it replaced.
class LogCapture
{
public:
    LogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // The lines that start with the prefix.
    [[nodiscard]] QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix)) {
                found.append(line);
            }
        }
        return found;
    }
    [[nodiscard]] bool contains(const QString &line) const { return lines().contains(line); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *capture = instance();
        if (capture == nullptr) {
            return;
        }
        {
            QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.append(message);
        }
        if (capture->m_previous != nullptr) {
            capture->m_previous(type, context, message);
        }
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

inline const QString testMachineId = QStringLiteral("machine-A");

// A countdown second of one millisecond: the whole backoff runs in a blink.
inline WebSocketTiming fastTiming()
{
    WebSocketTiming timing;
    timing.second = std::chrono::milliseconds(1);
    return timing;
}

// The stand-in backend, a token source, the HTTP client and the WebSocket
// service, linked as the program links them.
struct Rig
{
    explicit Rig(WebSocketTiming timing = fastTiming())
        : api(QString(), &tokens, std::make_shared<FixedMachineIdentity>(testMachineId))
        , ws(std::move(timing))
    {
        listening = backend.listen();
        api.setBaseURL(backend.baseURL());
        ws.setAPIService(&api);
        ws.setAuth(&tokens);
    }

    // Connects and waits for the server's confirmation.
    [[nodiscard]] bool connectAndConfirm()
    {
        QSignalSpy fresh(&ws, &WebSocketService::sessionFresh);
        if (runToEnd(ws.connect(backend.baseURL()))) {
            return false;
        }
        return fresh.wait(10000);
    }

    FakeBackend backend;
    FakeSessionTokens tokens;
    KestroAPIService api;
    WebSocketService ws;
    bool listening = false;
};

} // namespace BackendTest
