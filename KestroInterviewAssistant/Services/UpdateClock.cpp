#include "Services/UpdateClock.h"

#include <QTimer>

#include <chrono>
#include <memory>

namespace {

constexpr qint64 longestStep = std::chrono::milliseconds(std::chrono::hours(1)).count();

// Waits for its time in steps, then runs its job and goes.
class WakeUp final : public QObject
{
public:
    WakeUp(QDateTime when, std::function<void()> job, QObject *context)
        : QObject(context)
        , m_when(std::move(when))
        , m_job(std::move(job))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::VeryCoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { wake(); });
        arm();
    }

private:
    void arm()
    {
        const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(m_when);
        m_timer.start(static_cast<int>(std::clamp<qint64>(left, 0, longestStep)));
    }

    void wake()
    {
        if (QDateTime::currentDateTimeUtc() < m_when) {
            arm();
            return;
        }
        const std::function<void()> job = std::move(m_job);
        deleteLater();
        job();
    }

    QDateTime m_when;
    std::function<void()> m_job;
    QTimer m_timer;
};

} // namespace

void SystemUpdateClock::runAt(const QDateTime &when, QObject *context, std::function<void()> job)
{
    new WakeUp(when, std::move(job), context);
}
