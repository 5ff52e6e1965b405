#include "App/AppDelegate.h"
#include "App/LinuxAppPlatform.h"
#include "App/SingleInstance.h"
#include "App/TerminationSignals.h"
#include "Utilities/AppIdentity.h"
#include "Utilities/DeepLink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// Wayland gives a window no place on the screen and no program the keys of
// others; XWayland gives both, so it is preferred wherever it runs.
void preferX11()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

// The panel and the dashboard are small 2D views that change only when
// something arrives. Qt Quick's software renderer draws them in a fraction of
// the memory and start-up time of an OpenGL context (on a machine without a
// GPU, of Mesa's rasteriser and its threads) and leaves the GPU to the video
// call. QT_QUICK_BACKEND or QSG_RHI_BACKEND still choose another renderer.
void preferSoftwareRendering()
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

// The program's command line. Read once before the GUI exists, so that
// --help, --version and a refused option answer where no display is, and
// once after, when the GUI has taken its own options (-platform, …) out.
struct CommandLine
{
    CommandLine()
        : standInBackend(
              QStringLiteral("stand-in-backend"),
              QStringLiteral("Use a stand-in backend on this machine for this run (nothing is stored)."),
              QStringLiteral("url"))
        , standInIdentity(
              QStringLiteral("stand-in-identity"),
              QStringLiteral(
                  "Use a stand-in identity service on this machine for this run (nothing is stored)."),
              QStringLiteral("url"))
    {
        parser.setApplicationDescription(QStringLiteral("An interviewer's assistant for video calls."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(standInBackend);
        parser.addOption(standInIdentity);
        parser.addPositionalArgument(QStringLiteral("link"),
                                     QStringLiteral("A kestro://interview/<id> link to open."),
                                     QStringLiteral("[link...]"));
    }

    [[nodiscard]] StandInAddresses standIns() const
    {
        StandInAddresses addresses;
        if (parser.isSet(standInBackend)) {
            addresses.backend = QUrl(parser.value(standInBackend), QUrl::StrictMode);
        }
        if (parser.isSet(standInIdentity)) {
            addresses.identity = QUrl(parser.value(standInIdentity), QUrl::StrictMode);
        }
        return addresses;
    }

    // The stand-in options given, as typed.
    [[nodiscard]] QStringList standInOptions() const
    {
        QStringList given;
        for (const QCommandLineOption *option : {&standInBackend, &standInIdentity}) {
            if (parser.isSet(*option)) {
                given.append(QStringLiteral("--") + option->names().constFirst());
            }
        }
        return given;
    }

    QCommandLineParser parser;
    QCommandLineOption standInBackend;
    QCommandLineOption standInIdentity;
};

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestro Vettora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
}

// Help, version, a refused address or a malformed command line, answered
// without a GUI; nothing when the program is to start.
std::optional<int> answerWithoutDisplay(int argc, char *argv[])
{
    QCoreApplication core(argc, argv);
    setApplicationIdentity();
    CommandLine commandLine;
    // An option this parser does not know may be one of the GUI's own; the
    // second reading, after the GUI took those out, decides.
    if (!commandLine.parser.parse(QCoreApplication::arguments()) &&
        commandLine.parser.unknownOptionNames().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(commandLine.parser.errorText()));
        return 2;
    }
    if (commandLine.parser.isSet(QStringLiteral("help-all"))) {
        commandLine.parser.process(core); // prints the help with Qt's own options and ends
    }
    if (commandLine.parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(commandLine.parser.helpText()), stdout);
        return 0;
    }
    if (commandLine.parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (const QString problem = commandLine.standIns().problem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 2;
    }
    return std::nullopt;
}

// A later start: hands the links (or, without any, the request to come
// back) to the running program, and says what became of them.
int handOver(const SingleInstance &instance, const CommandLine &commandLine)
{
    if (const QStringList options = commandLine.standInOptions(); !options.isEmpty()) {
        std::fprintf(stderr,
                     "Kestro Vettora is already running; %s %s only to a first start. Quit the running "
                     "program to start it with other services.\n",
                     qPrintable(options.join(QStringLiteral(" and "))),
                     options.size() > 1 ? "apply" : "applies");
        return 2;
    }
    const QStringList links = commandLine.parser.positionalArguments();
    for (const QString &link : links) {
        if (!DeepLink::interviewId(link)) {
            std::fprintf(
                stderr,
                "%s is not a kestro interview link (kestro://interview/<id>); nothing was handed to the "
                "running Kestro Vettora.\n",
                qPrintable(link));
            return 2;
        }
    }
    switch (instance.forward(SingleInstance::Message{links})) {
    case SingleInstance::Answer::taken:
        return 0;
    case SingleInstance::Answer::refused:
        std::fprintf(stderr, "The running Kestro Vettora refused the request as not a kestro link.\n");
        return 1;
    case SingleInstance::Answer::none:
        break;
    }
    std::fprintf(stderr, "Kestro Vettora is already running but does not answer.\n");
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = answerWithoutDisplay(argc, argv)) {
        return *status;
    }

    preferX11();
    QGuiApplication app(argc, argv);
    // From here on a signal waits for the event loop instead of ending the
    // program where it stands.
    TerminationSignals terminationSignals;
    preferSoftwareRendering();
    setApplicationIdentity();
    QGuiApplication::setDesktopFileName(AppIdentity::id());
    // The panel and the dashboard come and go; the program runs until it is
    // told to quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setWindowIcon(QIcon::fromTheme(
        AppIdentity::id(), QIcon(QStringLiteral(":/Kestro/Resources/com.kestro.vettora.svg"))));

    CommandLine commandLine;
    commandLine.parser.process(app);
    // A refused address was answered before the GUI existed.
    const StandInAddresses standIns = commandLine.standIns();
    const QStringList links = commandLine.parser.positionalArguments();
    int status = 0;
    std::optional<QString> relaunch;
    {
        SingleInstance instance(SingleInstance::runtimeFolder(), AppIdentity::id());
        if (!instance.claim()) {
            return handOver(instance, commandLine);
        }

        LinuxAppPlatform platform;
        AppDelegate delegate(platform, standIns);
        // A signal ends the program the way its Quit does: the event loop
        // ends, the quit clean-up runs, and the lock, the socket and the
        // backend connection are let go of on the way out.
        QObject::connect(&terminationSignals, &TerminationSignals::received, &delegate,
                         [&platform] { platform.terminate(); });
        QObject::connect(&instance, &SingleInstance::messageReceived, &delegate,
                         [&delegate](const SingleInstance::Message &message) {
                             if (message.urls.isEmpty()) {
                                 delegate.applicationShouldHandleReopen();
                             } else {
                                 delegate.openURLs(message.urls);
                             }
                         });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                         &AppDelegate::applicationWillTerminate);
        // Links given at the start arrive before launch has finished and wait.
        delegate.openURLs(links);
        QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
        status = QGuiApplication::exec();
        relaunch = platform.pendingRelaunch();
    }
    // After an update: the new program starts once this one has let go of
    // its single-instance lock and socket, so that it does not hand itself
    // over to the program it replaces.
    if (relaunch && !QProcess::startDetached(*relaunch, {})) {
        std::fprintf(stderr, "The updated program could not be started: %s\n", qPrintable(*relaunch));
        return 1;
    }
    return status;
}
