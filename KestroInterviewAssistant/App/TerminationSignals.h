#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (kill, Ctrl-C in the terminal, the end of the
// session) are handed to the event loop through a pipe: the handler only
// writes the signal's number, and received() reports it in the loop, where
// the program can end the way its Quit ends it. A signal that comes before
// the loop runs waits in the pipe. A signal that the program was started
// with ignored (nohup) stays ignored. One object at a time; its end restores
// the default actions.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // "SIGTERM", "SIGINT", "SIGHUP".
    [[nodiscard]] static QString name(int signal);

Q_SIGNALS:
    void received(int signal);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    QList<int> m_installed;
};
