#pragma once

#include "Services/ShortcutService.h"

#include <QList>

#include <chrono>

// Repeat timers that tick only when the test says so.
class FakeKeyRepeatTimers
{
public:
    [[nodiscard]] ShortcutService::RepeatTimerFactory factory()
    {
        return [this](std::chrono::milliseconds interval, std::function<void()> tick) {
            ++started;
            return std::make_unique<Timer>(*this, interval, std::move(tick));
        };
    }

    // Timers that run now.
    [[nodiscard]] int running() const { return static_cast<int>(m_timers.size()); }
    // Interval of the timer started last.
    [[nodiscard]] std::chrono::milliseconds lastInterval() const { return m_lastInterval; }

    // One tick of every running timer.
    void tick()
    {
        const QList<Timer *> timers = m_timers;
        for (Timer *timer : timers) {
            if (m_timers.contains(timer)) {
                timer->m_tick();
            }
        }
    }

    int started = 0;

private:
    class Timer final : public ShortcutService::RepeatTimer
    {
    public:
        Timer(FakeKeyRepeatTimers &owner, std::chrono::milliseconds interval, std::function<void()> tick)
            : m_owner(owner)
            , m_tick(std::move(tick))
        {
            m_owner.m_timers << this;
            m_owner.m_lastInterval = interval;
        }
        ~Timer() override { m_owner.m_timers.removeOne(this); }

        FakeKeyRepeatTimers &m_owner;
        std::function<void()> m_tick;
    };

    QList<Timer *> m_timers;
    std::chrono::milliseconds m_lastInterval{0};
};
