// The whole way of streamed text, from the backend's message to the drawn
// card: a WebSocket server on another thread sends "assessment_chunk" and
// "chat_chunk" messages over 127.0.0.1 to the program's own WebSocketService,
// whose events go through the completion view model and the response
// presenter into the real response view (QML, offscreen, software
// rendering), and a frame is drawn after every message. What one message
// costs is the main thread's processor time from the request to send it to
// the drawn frame (time spent waiting for the network, or for the processor
// on a busy machine, does not count).
//
// For each kind of text (the assessment, the answer) and each shape (short
// paragraphs; one paragraph without a blank line) the text is first brought
// to 1 KB, 50 KB and 500 KB in large messages, and then 25 messages of 40
// characters follow, four times over; the figure is the median of those 100.
// A view whose cost grew with the text already there (a re-parse or a
// re-layout of the whole text per chunk) shows as a 500 KB figure far above
// the 1 KB one. Last, one message of 1 MiB of text and one as large as the
// link takes, in both shapes: the main thread's processor time from its
// arrival to the drawn frame, the longest the main thread can have been held
// by it. And one message of 64 MiB, beyond what one message may hold:
// whether it was refused, the longest the main thread did not answer until
// the connection was back (BENCH_GAPS=1 prints every gap over 20 ms), and
// the memory kept after it once freed memory went back to the system.
//
//   bench_response_view [--quick] [--only WORD]
//     --quick: 1 KB and 50 KB only; --only: the figures whose name holds WORD
//     (to profile one of them)

#include "benchsupport.h"

#include "Platform/AudioDeviceList.h"
#include "Platform/LoginItem.h"
#include "Platform/Permissions.h"
#include "Platform/SystemSettings.h"
#include "Platform/URLOpener.h"
#include "Platform/WindowSystem.h"
#include "Services/AudioCaptureService.h"
#include "Services/DatabaseService.h"
#include "Services/SessionTokenProvider.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Views/Shared/Appearance.h"
#include "Windows/FloatingPanel.h"
#include "Windows/QmlContent.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr qsizetype chunkCharacters = 40;
constexpr int chunksPerRound = 25;
constexpr int rounds = 4;
constexpr qsizetype fillCharacters = 4000;

class NoWindowSystem final : public WindowSystem
{
public:
    void setDockIconVisible(bool) override {}
    void setPanelFloating(bool) override {}
    void setContentProtected(bool) override {}
    void setAppearance(AppTheme) override {}
};

class NoLoginItem final : public LoginItem
{
public:
    void registerItem() override {}
    void unregisterItem() override {}
};

class NoPermissions final : public Permissions
{
public:
    MicrophoneAuthorization microphoneAuthorization() override { return MicrophoneAuthorization::authorized; }
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return true; }
    bool hasScreenRecordingAccess() override { return true; }
    void requestScreenRecordingAccess() override {}
};

class NoSettingsPages final : public SystemSettings
{
public:
    void openPrivacyPane(const QString &) override {}
};

class NoBrowser final : public URLOpener
{
public:
    void open(const QUrl &) override {}
};

class NoDevices final : public AudioDeviceList
{
public:
    QList<AudioDeviceEntry> devices() const override { return {}; }
};

class FixedToken final : public SessionTokenProvider
{
public:
    QCoro::Task<QString> getFreshJWT() override { co_return QStringLiteral("bench"); }
    void invalidateCachedJWT() override {}
};

// The backend's side, on a thread of its own: sends what it is asked to.
class Server : public QObject
{
    Q_OBJECT

public:
    quint16 start()
    {
        m_server = new QWebSocketServer(QStringLiteral("bench"), QWebSocketServer::NonSecureMode, this);
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server->nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                m_client = socket;
            }
        });
        return m_server->serverPort();
    }

public Q_SLOTS:
    void send(const QString &text)
    {
        if (m_client) {
            m_client->sendTextMessage(text);
            m_client->flush();
        }
    }

private:
    QWebSocketServer *m_server = nullptr;
    QWebSocket *m_client = nullptr;
};

qint64 threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString message(const char *type, const QString &text = QString())
{
    QJsonObject object{{QStringLiteral("type"), QLatin1String(type)}};
    if (!text.isNull()) {
        object.insert(QStringLiteral("text"), text);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that reads like an assessment: sections under their headers and
// paragraphs of a few sentences with some markdown; as one paragraph, the
// same sentences without a line break.
QString sampleText(qsizetype size, bool oneParagraph, qsizetype from = 0)
{
    const QString rounds[] = {
        QStringLiteral(
            "On \"How would you shard a table of customer orders?\":\n\nThey chose the customer id as the "
            "shard key and explained why orders of one customer stay together; **range queries** by date "
            "would fan out, which they named themselves.\n\n"),
        QStringLiteral(
            "Comment:\nClear reasoning about *hot shards*; the resharding plan was vague. They knew "
            "`consistent hashing` but not how to move data online.\n\n"),
        QStringLiteral("**Recommendation**\nAsk how they would add a shard without downtime, and what the "
                       "application sees while data moves.\n\n"),
    };
    QString text;
    text.reserve(from + size + 400);
    int i = 0;
    while (text.size() < from + size) {
        QString part = rounds[i % 3];
        if (oneParagraph) {
            part.replace(QLatin1Char('\n'), QLatin1Char(' '));
            part.replace(QStringLiteral("  "), QStringLiteral(" "));
        }
        text += part;
        ++i;
    }
    return text.mid(from, size);
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

class Bench
{
public:
    Bench(WebSocketService &webSocket, CompletionViewModel &completion, FloatingPanel &panel, Server &server)
        : m_webSocket(webSocket)
        , m_completion(completion)
        , m_panel(panel)
        , m_server(server)
    {
        QObject::connect(&m_webSocket, &WebSocketService::assessmentChunk, [this] { ++m_received; });
        QObject::connect(&m_webSocket, &WebSocketService::chatChunk, [this] { ++m_received; });
        QObject::connect(&m_webSocket, &WebSocketService::assessmentComplete, [this] { ++m_received; });
        QObject::connect(&m_webSocket, &WebSocketService::chatComplete, [this] { ++m_received; });
    }

    // Sends one message and waits for its event, and draws a frame: the
    // main thread's processor time for all of it, in microseconds.
    double deliver(const QString &text, bool draw = true)
    {
        const int expected = m_received + 1;
        const qint64 start = threadNanoseconds();
        QMetaObject::invokeMethod(&m_server, "send", Qt::QueuedConnection, Q_ARG(QString, text));
        QElapsedTimer waited;
        waited.start();
        while (m_received < expected && waited.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // What the event queued (the dispatch, the views' bindings).
        QCoreApplication::processEvents();
        if (draw) {
            (void)m_panel.grabWindow();
        }
        return double(threadNanoseconds() - start) / 1000.0;
    }

    // The median cost of a 40-character message once the text holds about
    // this much.
    double perChunk(bool assessment, bool oneParagraph, qsizetype size)
    {
        const char *chunk = assessment ? "assessment_chunk" : "chat_chunk";
        std::vector<double> micros;
        for (int round = 0; round < rounds; ++round) {
            // A new text each round, and nothing else shown.
            clear();
            const QString text = sampleText(size + chunksPerRound * chunkCharacters, oneParagraph);
            qsizetype at = 0;
            while (at < size) {
                const qsizetype length = std::min(fillCharacters, size - at);
                deliver(message(chunk, text.mid(at, length)), false);
                at += length;
            }
            (void)m_panel.grabWindow();
            for (int i = 0; i < chunksPerRound; ++i) {
                micros.push_back(deliver(message(chunk, text.mid(at, chunkCharacters))));
                at += chunkCharacters;
            }
        }
        shoot(QStringLiteral("%1-%2-%3k")
                  .arg(QLatin1String(chunk),
                       oneParagraph ? QStringLiteral("one") : QStringLiteral("paragraphs"))
                  .arg(size / 1024));
        return median(micros);
    }

    // Both texts empty and complete: the next chunk of either starts it anew.
    void clear()
    {
        for (const char *type : {"assessment_done", "chat_done"}) {
            deliver(message(type), false);
        }
        deliver(message("assessment_chunk", QStringLiteral("")), false);
        deliver(message("chat_chunk", QStringLiteral("")), false);
        for (const char *type : {"assessment_done", "chat_done"}) {
            deliver(message(type), false);
        }
        (void)m_panel.grabWindow();
    }

    // BENCH_SHOTS=folder: the frame as drawn, to look at.
    void shoot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("BENCH_SHOTS");
        if (!folder.isEmpty()) {
            m_panel.grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }

    // The processor time of one message of this size, to its drawn frame.
    double oneMessage(bool assessment, bool oneParagraph, qsizetype size)
    {
        clear();
        const double us =
            deliver(message(assessment ? "assessment_chunk" : "chat_chunk", sampleText(size, oneParagraph)));
        shoot(QStringLiteral("%1-%2-message")
                  .arg(assessment ? QStringLiteral("assessment") : QStringLiteral("answer"),
                       oneParagraph ? QStringLiteral("one") : QStringLiteral("paragraphs")));
        return us;
    }

    // One message far beyond what a message may hold, sent while the main
    // thread ticks every 5 ms: the longest gap between two ticks until the
    // connection is refused and back (the panel answers in between), and the
    // memory the process holds after it, in MiB beyond what it held before
    // the message was made.
    struct Refusal
    {
        bool refused = false;
        double longestGapMs = 0;
        double retainedMiB = 0;
    };
    Refusal refusedMessage(qsizetype bytes)
    {
        clear();
        Refusal result;
        const double before = residentMiB();
        {
            QString text = message("chat_chunk", QString(bytes, QLatin1Char('a')));
            bool lost = false;
            QElapsedTimer sinceTick;
            sinceTick.start();
            QTimer tick;
            tick.setInterval(5);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
                if (qEnvironmentVariableIsSet("BENCH_GAPS") && gap > 20) {
                    std::fprintf(stderr, "gap %.1f ms (lost %d, connected %d)\n", gap, int(lost),
                                 int(m_webSocket.isConnected()));
                }
                result.longestGapMs = std::max(result.longestGapMs, gap);
                sinceTick.restart();
            });
            const int receivedBefore = m_received;
            const QMetaObject::Connection onLoss =
                QObject::connect(&m_webSocket, &WebSocketService::disconnected, [&lost] { lost = true; });
            tick.start();
            QMetaObject::invokeMethod(&m_server, "send", Qt::QueuedConnection,
                                      Q_ARG(QString, std::move(text)));
            QElapsedTimer waited;
            waited.start();
            while ((!lost || !m_webSocket.isConnected()) && waited.elapsed() < 120000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
            QObject::disconnect(onLoss);
            result.refused = lost && m_received == receivedBefore;
        }
        // What the server's side made of the message is gone once its socket is.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QMetaObject::invokeMethod(
            &m_server, [] { malloc_trim(0); }, Qt::BlockingQueuedConnection);
        malloc_trim(0);
        result.retainedMiB = residentMiB() - before;
        return result;
    }

private:
    static double residentMiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return 0;
        }
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            }
        }
        return 0;
    }

    WebSocketService &m_webSocket;
    CompletionViewModel &m_completion;
    FloatingPanel &m_panel;
    Server &m_server;
    int m_received = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kestro.*=false"));
    const QStringList arguments = app.arguments();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const qsizetype onlyAt = arguments.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt > 0 && onlyAt + 1 < arguments.size() ? arguments.at(onlyAt + 1) : QString();
    const auto wanted = [&only](const QString &name) { return only.isEmpty() || name.contains(only); };

    QThread serverThread;
    auto *server = new Server;
    server->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
    serverThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server, [server, &port] { port = server->start(); }, Qt::BlockingQueuedConnection);

    QTemporaryDir dir;
    DatabaseService database(dir.path());
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.conf")));
    defaults.setData(QStringLiteral("response_settings"), QByteArrayLiteral("{\"autoScroll\":true}"));
    auto keychain = std::make_shared<NoKeychain>();
    NoWindowSystem windowSystem;
    NoLoginItem loginItem;
    NoPermissions permissions;
    NoSettingsPages settingsPages;
    NoBrowser browser;
    FixedToken token;
    WebSocketService webSocket;
    webSocket.setAuth(&token);
    AudioCaptureService audio(nullptr, nullptr, std::make_unique<NoDevices>());
    SettingsViewModel settings(database, *keychain, defaults, windowSystem, loginItem);
    CompletionViewModel completion(webSocket, nullptr, database, defaults, keychain);
    InterviewViewModel interview(webSocket, nullptr, audio, defaults, permissions, settingsPages);
    AppActions actions(QStringLiteral("1.0"), defaults, browser, settingsPages, QUrl());
    Appearance appearance(nullptr);
    Appearance::setCurrent(&appearance);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    FloatingPanel panel;
    panel.resize(620, 652);
    QmlContent::attach(engine, panel, QStringLiteral("Views/Overlay/ResponsePopoverView.qml"),
                       {
                           {QStringLiteral("completion"), QVariant::fromValue<QObject *>(&completion)},
                           {QStringLiteral("interview"), QVariant::fromValue<QObject *>(&interview)},
                           {QStringLiteral("settings"), QVariant::fromValue<QObject *>(&settings)},
                           {QStringLiteral("app"), QVariant::fromValue<QObject *>(&actions)},
                           {QStringLiteral("panel"), QVariant::fromValue<QObject *>(&panel)},
                       });
    panel.show();
    (void)panel.grabWindow();

    (void)webSocket.connect(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QElapsedTimer waited;
    waited.start();
    while (!webSocket.isConnected() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (!webSocket.isConnected()) {
        std::fprintf(stderr, "the benchmark's server did not answer\n");
        return 1;
    }

    Bench bench(webSocket, completion, panel, *server);
    std::vector<qsizetype> sizes{1024, 50 * 1024};
    if (!quick) {
        sizes.push_back(500 * 1024);
    }
    std::printf("median main-thread CPU per %lld-character message, to the drawn frame:\n",
                static_cast<long long>(chunkCharacters));
    for (const bool assessment : {true, false}) {
        for (const bool oneParagraph : {false, true}) {
            const char *name = assessment
                                   ? (oneParagraph ? "assessment_one_paragraph" : "assessment_paragraphs")
                                   : (oneParagraph ? "answer_one_paragraph" : "answer_paragraphs");
            if (!wanted(QString::fromLatin1(name))) {
                continue;
            }
            std::vector<double> figures;
            for (const qsizetype size : sizes) {
                const double us = bench.perChunk(assessment, oneParagraph, size);
                figures.push_back(us);
                std::printf("%s_us_at_%lldk=%.0f\n", name, static_cast<long long>(size / 1024), us);
                std::fflush(stdout);
            }
            std::printf("%s_ratio_last_to_1k=%.2f\n", name, figures.back() / figures.front());
        }
    }
    // 1 MiB of text, and as much as fits in the largest message the link
    // takes (the text's line feeds and quotes take two bytes there).
    const std::pair<const char *, qsizetype> messageSizes[] = {
        {"1mib", qsizetype(1024 * 1024)}, {"largest", WebSocketService::maxIncomingMessageSize * 15 / 16}};
    for (const auto &[label, size] : messageSizes) {
        for (const bool assessment : {true, false}) {
            for (const bool oneParagraph : {false, true}) {
                const QString name =
                    QStringLiteral("%1_%2_message_%3_ms")
                        .arg(QLatin1String(assessment ? "assessment" : "answer"), QLatin1String(label),
                             QLatin1String(oneParagraph ? "one_paragraph" : "paragraphs"));
                if (!wanted(name)) {
                    continue;
                }
                const double us = bench.oneMessage(assessment, oneParagraph, size);
                std::printf("%s=%.1f\n", qPrintable(name), us / 1000.0);
                std::fflush(stdout);
            }
        }
    }
    if (wanted(QStringLiteral("64mib_message"))) {
        const Bench::Refusal refusal = bench.refusedMessage(64 * 1024 * 1024);
        std::printf("answer_64mib_message_refused=%d\nanswer_64mib_message_longest_main_thread_gap_ms=%.1f\n"
                    "answer_64mib_message_retained_mib=%.1f\n",
                    refusal.refused ? 1 : 0, refusal.longestGapMs, refusal.retainedMiB);
        std::fflush(stdout);
    }
    webSocket.disconnect();
    serverThread.quit();
    serverThread.wait();
    return 0;
}

#include "bench_response_view.moc"
