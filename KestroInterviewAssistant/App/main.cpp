#include "App/AppDelegate.h"
#include "App/LinuxAppPlatform.h"
#include "App/SingleInstance.h"
#include "Utilities/AppIdentity.h"

#include <QCommandLineParser>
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

} // namespace

int main(int argc, char *argv[])
{
    preferX11();
    QGuiApplication app(argc, argv);
    preferSoftwareRendering();
    QGuiApplication::setApplicationName(QStringLiteral("Kestro Vettora"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    QGuiApplication::setDesktopFileName(AppIdentity::id());
    // The panel and the dashboard come and go; the program runs until it is
    // told to quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(AppIdentity::id(), QIcon(QStringLiteral(":/Kestro/Resources/com.kestro.vettora.svg"))));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("An interviewer's assistant for video calls."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption standInBackend(
        QStringLiteral("stand-in-backend"),
        QStringLiteral("Use a stand-in backend on this machine for this run (nothing is stored)."),
        QStringLiteral("url"));
    const QCommandLineOption standInIdentity(
        QStringLiteral("stand-in-identity"),
        QStringLiteral("Use a stand-in identity service on this machine for this run (nothing is stored)."),
        QStringLiteral("url"));
    parser.addOption(standInBackend);
    parser.addOption(standInIdentity);
    parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("A kestro://interview/<id> link to open."),
                                 QStringLiteral("[link...]"));
    parser.process(app);

    StandInAddresses standIns;
    if (parser.isSet(standInBackend)) {
        standIns.backend = QUrl(parser.value(standInBackend), QUrl::StrictMode);
    }
    if (parser.isSet(standInIdentity)) {
        standIns.identity = QUrl(parser.value(standInIdentity), QUrl::StrictMode);
    }
    if (const QString problem = standIns.problem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 2;
    }

    const QStringList links = parser.positionalArguments();
    int status = 0;
    std::optional<QString> relaunch;
    {
        SingleInstance instance(SingleInstance::runtimeFolder(), AppIdentity::id());
        if (!instance.claim()) {
            if (instance.forward(SingleInstance::Message{links})) {
                return 0;
            }
            std::fprintf(stderr, "Kestro Vettora is already running but does not answer.\n");
            return 1;
        }

        LinuxAppPlatform platform;
        AppDelegate delegate(platform, standIns);
        QObject::connect(&instance, &SingleInstance::messageReceived, &delegate,
                         [&delegate](const SingleInstance::Message &message) {
                             if (message.urls.isEmpty()) {
                                 delegate.applicationShouldHandleReopen();
                             } else {
                                 delegate.openURLs(message.urls);
                             }
                         });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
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
