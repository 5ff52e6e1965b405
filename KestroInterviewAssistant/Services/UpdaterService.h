#pragma once

#include <QObject>
#include <QString>

// The software updates of the dashboard's update card. Until the updater is
// built it only reports that it is idle.
class UpdaterService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum class State {
        idle,
    };
    Q_ENUM(State)

    explicit UpdaterService(QObject *parent = nullptr);

    [[nodiscard]] State state() const { return m_state; }

    // Starts the automatic checks; called once at launch.
    void startUpdater();

Q_SIGNALS:
    void stateChanged();

private:
    State m_state = State::idle;
};
