#pragma once

#include "Services/UpdateClock.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <algorithm>
#include <chrono>

// A clock the test moves by hand; a job runs only when advance() reaches its
// time.
class ManualUpdateClock final : public UpdateClock
{
public:
    explicit ManualUpdateClock(QDateTime start = QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start))
    {}

    [[nodiscard]] QDateTime now() const override { return m_now; }
    void runAt(const QDateTime &when, QObject *context, std::function<void()> job) override
    {
        m_jobs.append(Job{when, context, std::move(job)});
    }

    void setNow(const QDateTime &now) { m_now = now; }

    // Moves the time on, then runs every job whose time has come, the
    // earliest first.
    void advance(std::chrono::seconds by)
    {
        m_now = m_now.addSecs(by.count());
        for (;;) {
            m_jobs.removeIf([](const Job &job) { return !job.context; });
            const auto due = std::min_element(m_jobs.begin(), m_jobs.end(),
                                              [](const Job &a, const Job &b) { return a.when < b.when; });
            if (due == m_jobs.end() || due->when > m_now) {
                return;
            }
            const std::function<void()> job = std::move(due->job);
            m_jobs.erase(due);
            job();
        }
    }

    // Jobs still waiting for their time.
    [[nodiscard]] int waiting() const
    {
        return static_cast<int>(
            std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const Job &job) { return job.context; }));
    }

private:
    struct Job
    {
        QDateTime when;
        QPointer<QObject> context;
        std::function<void()> job;
    };

    QDateTime m_now;
    QList<Job> m_jobs;
};
