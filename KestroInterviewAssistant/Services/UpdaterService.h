#pragma once

#include "Services/SoftwareUpdater.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class UpdateUserDriver;

// Where the software updates stand, as the update card shows it.
class UpdateState
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)
    Q_PROPERTY(QString version READ version)
    Q_PROPERTY(QString notes READ notes)
    Q_PROPERTY(double progress READ progress)
    Q_PROPERTY(QString message READ message)

public:
    enum class Kind {
        idle,
        checking,
        // version, notes
        available,
        // progress
        downloading,
        readyToInstall,
        upToDate,
        // message
        error,
    };
    Q_ENUM(Kind)

    // The step of the update cycle that an error ended.
    enum class Step {
        check,
        download,
        // The download's signature.
        verification,
        install,
    };
    Q_ENUM(Step)

    UpdateState() = default;

    [[nodiscard]] static UpdateState idle() { return UpdateState(Kind::idle); }
    [[nodiscard]] static UpdateState checking() { return UpdateState(Kind::checking); }
    [[nodiscard]] static UpdateState available(QString version, QString notes)
    {
        UpdateState state(Kind::available);
        state.m_version = std::move(version);
        state.m_notes = std::move(notes);
        return state;
    }
    [[nodiscard]] static UpdateState downloading(double progress)
    {
        UpdateState state(Kind::downloading);
        state.m_progress = progress;
        return state;
    }
    [[nodiscard]] static UpdateState readyToInstall() { return UpdateState(Kind::readyToInstall); }
    [[nodiscard]] static UpdateState upToDate() { return UpdateState(Kind::upToDate); }
    [[nodiscard]] static UpdateState error(QString message, Step failedStep = Step::check)
    {
        UpdateState state(Kind::error);
        state.m_message = std::move(message);
        state.m_failedStep = failedStep;
        return state;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The found update's display version (available).
    [[nodiscard]] QString version() const { return m_version; }
    // Its notes, empty when it has none (available).
    [[nodiscard]] QString notes() const { return m_notes; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] QString message() const { return m_message; }
    // What failed (error).
    [[nodiscard]] Step failedStep() const { return m_failedStep; }

    // The same case with the same payload.
    friend bool operator==(const UpdateState &, const UpdateState &) = default;

private:
    explicit UpdateState(Kind kind)
        : m_kind(kind)
    {}

    Kind m_kind = Kind::idle;
    QString m_version;
    QString m_notes;
    double m_progress = 0;
    QString m_message;
    Step m_failedStep = Step::check;
};

// The program's software updates, behind the update card: it runs the
// updater with its standard dialog, tells it where the feed is, and turns its
// reports into one published state. Each report is applied in a later turn
// of the main event loop, in the order the reports came; a later report
// simply replaces the state.
class UpdaterService : public QObject, public UpdaterDelegate
{
    Q_OBJECT
    Q_PROPERTY(UpdateState state READ state NOTIFY stateChanged)

public:
    using UpdateState = ::UpdateState;

    static constexpr std::chrono::seconds automaticCheckInterval{43200};
    static inline const QString feedPath = QStringLiteral("/update/appcast.xml");

    // The updater is made from the environment by startUpdater().
    explicit UpdaterService(SoftwareUpdater::Environment environment, QObject *parent = nullptr);
    ~UpdaterService() override;

    [[nodiscard]] UpdateState state() const { return m_state; }
    // The feed: the update server of the information list, with the feed's
    // path; empty when the list names no server.
    [[nodiscard]] QString feedURL() const { return m_feedURL; }

    // Makes the standard dialog and the updater, sets the automatic-check
    // interval and starts the updater; a failure to start becomes the error
    // state, in a later turn. Called once, at launch.
    void startUpdater();
    // A check that the user asks for; the standard dialog leads on from
    // there. Nothing before startUpdater().
    Q_INVOKABLE void downloadAndInstall();

    [[nodiscard]] SoftwareUpdater *updater() const { return m_updater.get(); }
    [[nodiscard]] UpdateUserDriver *userDriver() const { return m_userDriver.get(); }

    // The updater's reports.
    [[nodiscard]] QString feedURLString(SoftwareUpdater &updater) override;
    void updaterWillCheckForUpdates(SoftwareUpdater &updater) override;
    void updaterDidNotFindUpdate(SoftwareUpdater &updater) override;
    void updaterDidFindValidUpdate(SoftwareUpdater &updater, const AppcastItem &item) override;
    void updaterWillDownloadUpdate(SoftwareUpdater &updater, const AppcastItem &item,
                                   QNetworkRequest &request) override;
    void updaterDidDownloadUpdate(SoftwareUpdater &updater, const AppcastItem &item) override;
    void updaterDidAbortWithError(SoftwareUpdater &updater, const UpdaterError &error) override;

Q_SIGNALS:
    void stateChanged();

private:
    // Runs the block in a later turn of this object's event loop.
    void later(std::function<void()> block);
    void setState(UpdateState state);

    UpdateState m_state;
    QString m_feedURL;
    std::unique_ptr<SoftwareUpdater::Environment> m_environment;
    std::unique_ptr<UpdateUserDriver> m_userDriver;
    std::unique_ptr<SoftwareUpdater> m_updater;
};
