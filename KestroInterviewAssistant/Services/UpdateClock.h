#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

// The time of the automatic update checks: what time it is, and a job run
// once that time has come. Tests set the time by hand.
class UpdateClock
{
public:
    UpdateClock() = default;
    virtual ~UpdateClock() = default;
    UpdateClock(const UpdateClock &) = delete;
    UpdateClock &operator=(const UpdateClock &) = delete;

    [[nodiscard]] virtual QDateTime now() const = 0;
    // Runs the job once, on the context's thread, when now() has reached the
    // time; never when the context is gone by then.
    virtual void runAt(const QDateTime &when, QObject *context, std::function<void()> job) = 0;
};

// The wall clock. A wait is cut into steps of at most an hour, each of which
// looks at the wall clock again, so that time spent suspended counts.
class SystemUpdateClock final : public UpdateClock
{
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void runAt(const QDateTime &when, QObject *context, std::function<void()> job) override;
};
