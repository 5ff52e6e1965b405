#pragma once

#include "Platform/KeyMonitor.h"

#include <QList>

#include <map>
#include <type_traits>

// Key monitors that the test feeds by hand. Each remembers which handlers are
// installed, so a test can count them and send an event to all of one type.
template <typename Monitor>
class FakeKeyMonitorBase : public Monitor
{
public:
    using Handler = typename Monitor::Handler;

    std::unique_ptr<KeyMonitorHandle> addMonitor(KeyEventType type, Handler handler) override
    {
        if (refuse) {
            return nullptr;
        }
        const int id = ++m_lastId;
        m_handlers.emplace(id, Entry{type, std::move(handler)});
        return std::make_unique<Handle>(*this, id);
    }

    // Installed monitors, of one type or of both.
    [[nodiscard]] int installed() const { return static_cast<int>(m_handlers.size()); }
    [[nodiscard]] int installed(KeyEventType type) const
    {
        int count = 0;
        for (const auto &[id, entry] : m_handlers) {
            count += entry.type == type ? 1 : 0;
        }
        return count;
    }

    // Runs every handler of the type, in the order they were installed.
    // A global monitor's handlers count as passing the event on.
    QList<KeyEventDisposition> send(KeyEventType type, const KeyEvent &event)
    {
        QList<KeyEventDisposition> results;
        const auto handlers = m_handlers;
        for (const auto &[id, entry] : handlers) {
            if (entry.type == type) {
                if constexpr (std::is_void_v<std::invoke_result_t<Handler, const KeyEvent &>>) {
                    entry.handler(event);
                    results << KeyEventDisposition::passOn;
                } else {
                    results << entry.handler(event);
                }
            }
        }
        return results;
    }

    // Whether addMonitor() gives nothing, as on a platform without the monitor.
    bool refuse = false;

private:
    struct Entry
    {
        KeyEventType type;
        Handler handler;
    };
    class Handle final : public KeyMonitorHandle
    {
    public:
        Handle(FakeKeyMonitorBase &owner, int id)
            : m_owner(owner)
            , m_id(id)
        {}
        ~Handle() override { m_owner.m_handlers.erase(m_id); }

    private:
        FakeKeyMonitorBase &m_owner;
        int m_id;
    };

    std::map<int, Entry> m_handlers;
    int m_lastId = 0;
};

class FakeGlobalKeyMonitor final : public FakeKeyMonitorBase<GlobalKeyMonitor>
{
public:
    void keyDown(const KeyEvent &event) { send(KeyEventType::keyDown, event); }
    void keyUp(const KeyEvent &event = {}) { send(KeyEventType::keyUp, event); }
};

class FakeLocalKeyMonitor final : public FakeKeyMonitorBase<LocalKeyMonitor>
{
public:
    // What the program's windows would do with the event: withheld when any
    // handler says so.
    KeyEventDisposition keyDown(const KeyEvent &event)
    {
        return combined(send(KeyEventType::keyDown, event));
    }
    KeyEventDisposition keyUp(const KeyEvent &event = {})
    {
        return combined(send(KeyEventType::keyUp, event));
    }

private:
    static KeyEventDisposition combined(const QList<KeyEventDisposition> &results)
    {
        return results.contains(KeyEventDisposition::withhold) ? KeyEventDisposition::withhold
                                                               : KeyEventDisposition::passOn;
    }
};
