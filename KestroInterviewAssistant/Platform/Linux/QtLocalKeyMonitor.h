#pragma once

#include "Platform/KeyMonitor.h"

#include <QObject>

#include <map>
#include <optional>

class QKeyEvent;

// The local monitor: an application-wide event filter that sees each key
// event when it reaches one of our windows, before anything inside the window
// does. A withheld event goes no further.
class QtLocalKeyMonitor final : public QObject, public LocalKeyMonitor
{
    Q_OBJECT

public:
    explicit QtLocalKeyMonitor(QObject *parent = nullptr);
    ~QtLocalKeyMonitor() override;

    [[nodiscard]] std::unique_ptr<KeyMonitorHandle> addMonitor(KeyEventType type, Handler handler) override;

    // The neutral form of a Qt key event; nothing for a modifier key pressed
    // or released on its own, which is not a key event of its own here.
    [[nodiscard]] static std::optional<KeyEvent> keyEventFrom(const QKeyEvent &event);
    // Whether the object with the keyboard focus takes text input.
    [[nodiscard]] static bool textInputHasFocus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Handle;
    struct Entry
    {
        KeyEventType type;
        Handler handler;
    };

    void remove(int id);

    std::map<int, Entry> m_handlers;
    int m_lastId = 0;
    bool m_filterInstalled = false;
};
