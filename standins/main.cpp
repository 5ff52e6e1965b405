// kestro-standins: the backend and the identity service on 127.0.0.1, for a
// build whose configuration names no reachable service. It prints one line of
// JSON with both addresses, the e-mail address and the sign-in code, then
// serves until SIGTERM or SIGINT or until its standard input is closed, so
// that it never outlives the script that started it. SIGUSR1 makes the
// backend hang: it stops reading the WebSockets open at that moment.
#include "standins/FakeBackend.h"
#include "standins/FakeClerkServer.h"
#include "standins/ScriptedBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Every address has an account and every sign-in takes this code; it is
// printed once, on the first line of standard output, and logged nowhere.
const QString signInCode = QStringLiteral("424242");
const QString signInEmail = QStringLiteral("interviewer@kestro.example");

QString jsonString(const QString &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString localURL(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace

int main(int argc, char *argv[])
{
    // Without a standard input there is nothing to outlive: stop at once,
    // before a descriptor opened below could take its number.
    if (::fcntl(STDIN_FILENO, F_GETFD) == -1) {
        std::fputs("kestro-standins: standard input is closed\n", stderr);
        return 1;
    }
    // SIGTERM and SIGINT arrive through a descriptor the event loop watches,
    // so that the servers close in order. Blocked before Qt starts threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalDescriptor = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-standins"));
    qSetMessagePattern(QStringLiteral("kestro-standins: %{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Kestro backend and identity service as local stand-ins on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption keyOption(
        QStringLiteral("publishable-key"),
        QStringLiteral("The program's publishable key (Info.json); a \"pk_test_\" key is a development key."),
        QStringLiteral("key"));
    parser.addOption(keyOption);
    parser.process(app);
    const QString key = parser.value(keyOption);
    if (key.isEmpty()) {
        std::fputs("kestro-standins: --publishable-key is required\n", stderr);
        return 2;
    }
    if (signalDescriptor < 0) {
        std::perror("kestro-standins: signalfd");
        return 1;
    }
    const bool development = key.startsWith(QLatin1String("pk_test_"));

    FakeClerkServer identity(key, development);
    identity.setRecording(false);
    identity.setEveryAddressHasAccount(true);
    identity.setFixedCode(signInCode);
    identity.setAdoptUnknownDevBrowsers(true);
    identity.setAdoptUnknownSessions(true);
    identity.setTokenLifetime(10min);
    QObject::connect(&identity, &FakeClerkServer::signInStarted, &app, [](const QString &email) {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Identity] code sent to %1").arg(email);
    });
    QObject::connect(&identity, &FakeClerkServer::wrongCode, &app, [](const QString &email) {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Identity] wrong code for %1").arg(email);
    });
    QObject::connect(&identity, &FakeClerkServer::signedIn, &app, [](const QString &email) {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Identity] %1 signed in").arg(email);
    });
    QObject::connect(&identity, &FakeClerkServer::signedOut, &app,
                     [] { qCInfo(lcStandIns).noquote() << QStringLiteral("[Identity] signed out"); });
    QObject::connect(&identity, &FakeClerkServer::problemRecorded, &app, [](const QString &text) {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Identity] refused: %1").arg(text);
    });

    // The backend lets in only sessions the identity stand-in signed in, as
    // the real backend checks the identity service's tokens.
    FakeBackend backend;
    backend.setRecording(false);
    backend.setTokenValidator([&identity](const QString &token) {
        const bool valid = identity.isValidSessionToken(token);
        if (!valid) {
            qCInfo(lcStandIns).noquote()
                << QStringLiteral("[Backend] refused a token that is not a live session's (401)");
        }
        return valid;
    });
    QObject::connect(&backend, &FakeBackend::upgraded, &app, [](int connection) {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] connection %1 opened").arg(connection);
    });
    ScriptedBackend script(backend);

    // For the program benchmark: when KESTRO_STANDIN_FRAME_TRACE names a
    // file, one line per binary frame received (connection, stream byte,
    // the stream's frame number on that connection from 1, CLOCK_MONOTONIC
    // nanoseconds, size), so that frames are matched with the program's own
    // trace by their number.
    const QByteArray frameTracePath = qgetenv("KESTRO_STANDIN_FRAME_TRACE");
    const int frameTrace =
        frameTracePath.isEmpty()
            ? -1
            : ::open(frameTracePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    QHash<int, std::array<quint64, 2>> framesPerConnection;
    if (frameTrace >= 0) {
        QObject::connect(&backend, &FakeBackend::binaryReceived, &app,
                         [frameTrace, &framesPerConnection](int connection, const QByteArray &frame) {
                             timespec now{};
                             clock_gettime(CLOCK_MONOTONIC, &now);
                             const unsigned stream =
                                 frame.isEmpty() ? 0U : static_cast<unsigned char>(frame.at(0));
                             const quint64 number = ++framesPerConnection[connection].at(stream == 1 ? 1 : 0);
                             char line[128];
                             const int length = std::snprintf(
                                 line, sizeof line, "frame %d %u %llu %lld %lld\n", connection, stream,
                                 static_cast<unsigned long long>(number),
                                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                                 static_cast<long long>(frame.size()));
                             if (length > 0) {
                                 (void)!::write(frameTrace, line, static_cast<size_t>(length));
                             }
                         });
    }

    if (!identity.listen() || !backend.listen()) {
        std::fputs("kestro-standins: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }

    QSocketNotifier signalNotifier(signalDescriptor, QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [signalDescriptor, &backend] {
        signalfd_siginfo info{};
        if (::read(signalDescriptor, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            return;
        }
        if (info.ssi_signo == SIGUSR1) {
            qCInfo(lcStandIns).noquote()
                << QStringLiteral("[Backend] SIGUSR1: no longer reading the open connections");
            backend.stopReading();
            return;
        }
        qCInfo(lcStandIns).noquote() << QStringLiteral("%1: stopping")
                                            .arg(info.ssi_signo == SIGINT ? QStringLiteral("SIGINT")
                                                                          : QStringLiteral("SIGTERM"));
        QCoreApplication::quit();
    });
    QSocketNotifier inputNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&inputNotifier, &QSocketNotifier::activated, &app, [&inputNotifier] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
            inputNotifier.setEnabled(false);
            qCInfo(lcStandIns).noquote() << QStringLiteral("standard input closed: stopping");
            QCoreApplication::quit();
        }
    });

    const QString line = QStringLiteral("{\"backend\":%1,\"identity\":%2,\"email\":%3,\"code\":%4}\n")
                             .arg(jsonString(localURL(backend.port())), jsonString(localURL(identity.port())),
                                  jsonString(signInEmail), jsonString(signInCode));
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    qCInfo(lcStandIns).noquote() << QStringLiteral("[Identity] %1 (%2 key); every address has an account")
                                        .arg(localURL(identity.port()), development
                                                                            ? QStringLiteral("development")
                                                                            : QStringLiteral("production"));
    qCInfo(lcStandIns).noquote()
        << QStringLiteral("[Backend] %1; interview identifiers ending in an odd hexadecimal digit get an "
                          "interview plan, the others questions with reasons")
               .arg(localURL(backend.port()));

    const int status = QCoreApplication::exec();
    ::close(signalDescriptor);
    if (frameTrace >= 0) {
        ::close(frameTrace);
    }
    return status;
}
