#include "App/TerminationSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {

constexpr std::array handled{SIGTERM, SIGINT, SIGHUP};

// Read end, write end.
int s_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signal)
{
    // Only what is safe in a signal handler: one write that never blocks.
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp).noquote()
            << "[App] SIGTERM, SIGINT and SIGHUP end the program at once: no pipe for them";
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    struct sigaction action
    {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled) {
        // One that was ignored when the program started (nohup) stays so.
        struct sigaction previous
        {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &action, nullptr);
        m_installed.append(signal);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (s_pipe[0] < 0) {
        return;
    }
    for (const int signal : std::as_const(m_installed)) {
        std::signal(signal, SIG_DFL);
    }
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

QString TerminationSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

void TerminationSignals::onReadable()
{
    unsigned char number = 0;
    while (::read(s_pipe[0], &number, 1) == 1) {
        qCInfo(lcApp).noquote() << "[App] Quitting on" << name(number);
        Q_EMIT received(number);
    }
}
