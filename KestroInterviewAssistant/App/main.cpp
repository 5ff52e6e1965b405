#include "App/AppDelegate.h"
#include "App/LinuxAppPlatform.h"
#include "App/SingleInstance.h"
#include "App/TerminationSignals.h"
#include "Models/ShortcutModels.h"
#include "Utilities/AppIdentity.h"
#include "Utilities/DeepLink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>
#include <memory>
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

// The program's command line, read once from the arguments before any
// application object exists: whatever ends without the GUI (help, version,
// a refused option, a later start's hand-over) then never needs a display,
// and the one application object of a process that shows the GUI is a
// QGuiApplication from the start (the accessibility bridge finds no windows
// in a QGuiApplication made after an earlier application object).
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
        , shortcut(
              QStringLiteral("shortcut"),
              QStringLiteral("Hand one action to the running program, which carries it out as a press of "
                             "its shortcut, also one that is switched off; for a key bound to this command "
                             "in the desktop's settings. The actions: %1.")
                  .arg(actionNames().join(QStringLiteral(", "))),
              QStringLiteral("action"))
    {
        parser.setApplicationDescription(QStringLiteral("An interviewer's assistant for video calls."));
        // As Qt's own options are written: -platform xcb.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(standInBackend);
        parser.addOption(standInIdentity);
        parser.addOption(shortcut);
        parser.addPositionalArgument(QStringLiteral("link"),
                                     QStringLiteral("A kestro://interview/<id> link to open."),
                                     QStringLiteral("[link...]"));
        // The options that Qt's GUI takes out of the arguments itself
        // (--help-all lists them): known here, so that their values are
        // not read as links.
        for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin",
                                 "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon",
                                 "icon", "session", "display", "name", "visual", "qmljsdebugger"}) {
            addQtOption(QString::fromLatin1(name), QStringLiteral("value"));
        }
        for (const char *name : {"reverse", "testability", "nograb", "dograb", "sync", "cmap"}) {
            addQtOption(QString::fromLatin1(name), QString());
        }
    }

    [[nodiscard]] static QStringList actionNames()
    {
        QStringList names;
        for (const ShortcutAction action : allCases<ShortcutAction>()) {
            names.append(rawValue(action));
        }
        return names;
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
    QCommandLineOption shortcut;

private:
    void addQtOption(const QString &name, const QString &valueName)
    {
        QCommandLineOption option(name, QString(), valueName);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
};

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestro Vettora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
}

void say(FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text), stream);
    std::fflush(stream);
}

// What a start that ends without the GUI answers (help, version, a
// malformed command line, a refused address); nothing when it goes on.
// Reads the arguments only: no application object exists yet.
std::optional<int> answerFromArguments(CommandLine &commandLine, int argc, char *argv[])
{
    QCommandLineParser &parser = commandLine.parser;
    if (parser.isSet(QStringLiteral("help-all"))) {
        // Qt's own help (with its options) needs the application object.
        QCoreApplication core(argc, argv);
        parser.process(core); // prints and ends
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QCoreApplication core(argc, argv); // the program's path in "Usage:"
        say(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        say(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                  QCoreApplication::applicationVersion()));
        return 0;
    }
    if (parser.isSet(commandLine.shortcut)) {
        const QStringList actions = parser.values(commandLine.shortcut);
        if (actions.size() > 1 || !parser.positionalArguments().isEmpty() ||
            !commandLine.standInOptions().isEmpty()) {
            say(stderr, QStringLiteral("--shortcut takes one action and nothing else; nothing was handed to "
                                       "Kestro Vettora.\n"));
            return 2;
        }
        if (!fromRawValue<ShortcutAction>(actions.constFirst())) {
            say(stderr,
                QStringLiteral("\"%1\" is not a shortcut action; nothing was handed to Kestro Vettora. "
                               "The actions: %2.\n")
                    .arg(actions.constFirst(), CommandLine::actionNames().join(QStringLiteral(", "))));
            return 2;
        }
        return std::nullopt;
    }
    if (const QString problem = commandLine.standIns().problem(); !problem.isEmpty()) {
        say(stderr, problem + QLatin1Char('\n'));
        return 2;
    }
    return std::nullopt;
}

// A later start, or a shortcut's action for the running program: hands the
// links (or, without any, the request to come back, or the action) to the
// running program, and says what became of them.
int handOver(const SingleInstance &instance, const CommandLine &commandLine)
{
    const QCommandLineParser &parser = commandLine.parser;
    if (parser.isSet(commandLine.shortcut)) {
        const QString action = parser.value(commandLine.shortcut);
        if (!instance.isHeldByARunningProgram()) {
            say(stderr, QStringLiteral("Kestro Vettora is not running; --shortcut %1 was handed to nothing. "
                                       "Start Kestro Vettora first.\n")
                            .arg(action));
            return 1;
        }
        switch (instance.forward(SingleInstance::Message{{}, action})) {
        case SingleInstance::Answer::taken:
            return 0;
        case SingleInstance::Answer::refused:
            say(stderr,
                QStringLiteral("The running Kestro Vettora refused the shortcut action %1 (it may be of "
                               "an older version).\n")
                    .arg(action));
            return 1;
        case SingleInstance::Answer::none:
            break;
        }
        say(stderr, QStringLiteral("Kestro Vettora is running but does not answer.\n"));
        return 1;
    }
    if (const QStringList options = commandLine.standInOptions(); !options.isEmpty()) {
        std::fprintf(stderr,
                     "Kestro Vettora is already running; %s %s only to a first start. Quit the running "
                     "program to start it with other services.\n",
                     qPrintable(options.join(QStringLiteral(" and "))),
                     options.size() > 1 ? "apply" : "applies");
        return 2;
    }
    const QStringList links = parser.positionalArguments();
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
    switch (instance.forward(SingleInstance::Message{links, {}})) {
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
    setApplicationIdentity();
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    CommandLine commandLine;
    if (!commandLine.parser.parse(arguments)) {
        say(stderr,
            commandLine.parser.errorText() + QStringLiteral("\nkestro-vettora --help lists the options.\n"));
        return 2;
    }
    if (const std::optional<int> status = answerFromArguments(commandLine, argc, argv)) {
        return *status;
    }

    // The lock decides, before any application object, whether this start
    // shows the GUI or hands over to the running program.
    auto instance = std::make_unique<SingleInstance>(SingleInstance::runtimeFolder(), AppIdentity::id());
    if (commandLine.parser.isSet(commandLine.shortcut) || !instance->lock()) {
        QCoreApplication core(argc, argv);
        return handOver(*instance, commandLine);
    }

    preferX11();
    QGuiApplication app(argc, argv);
    // From here on a signal waits for the event loop instead of ending the
    // program where it stands.
    TerminationSignals terminationSignals;
    preferSoftwareRendering();
    QGuiApplication::setDesktopFileName(AppIdentity::id());
    // The panel and the dashboard come and go; the program runs until it is
    // told to quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setWindowIcon(QIcon::fromTheme(
        AppIdentity::id(), QIcon(QStringLiteral(":/Kestro/Resources/com.kestro.vettora.svg"))));
    // Text that names no font of its own is set in the theme's.
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Inter")});
    QGuiApplication::setFont(font);

    // A refused address was answered before the GUI existed.
    const StandInAddresses standIns = commandLine.standIns();
    const QStringList links = commandLine.parser.positionalArguments();
    instance->listen();
    int status = 0;
    std::optional<QString> relaunch;
    {
        LinuxAppPlatform platform;
        AppDelegate delegate(platform, standIns);
        // A signal ends the program the way its Quit does: the event loop
        // ends, the quit clean-up runs, and the lock, the socket and the
        // backend connection are let go of on the way out.
        QObject::connect(&terminationSignals, &TerminationSignals::received, &delegate,
                         [&platform] { platform.terminate(); });
        QObject::connect(instance.get(), &SingleInstance::messageReceived, &delegate,
                         [&delegate](const SingleInstance::Message &message) {
                             if (!message.shortcut.isEmpty()) {
                                 delegate.performShortcut(message.shortcut);
                             } else if (message.urls.isEmpty()) {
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
    instance.reset();
    if (relaunch && !QProcess::startDetached(*relaunch, {})) {
        std::fprintf(stderr, "The updated program could not be started: %s\n", qPrintable(*relaunch));
        return 1;
    }
    return status;
}
