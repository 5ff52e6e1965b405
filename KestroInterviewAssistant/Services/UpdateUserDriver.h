#pragma once

#include <QObject>
#include <QString>

struct AppcastItem;

// The updater's standard dialog as a model: which step it shows, with what,
// and the user's answers. A window of the views shows it while `shown` is
// true; the updater moves it from step to step.
class UpdateUserDriver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY changed)

public:
    enum class Phase {
        // Nothing to show.
        none,
        // A newer version: its notes, install or later.
        updateFound,
        downloading,
        // Downloaded and its signature checked: install and relaunch, or later.
        readyToInstall,
        installing,
        // The program cannot replace itself; the verified download is kept.
        saved,
        failed,
    };
    Q_ENUM(Phase)

    enum class Choice {
        install,
        later,
    };
    Q_ENUM(Choice)

    explicit UpdateUserDriver(QObject *parent = nullptr);

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] bool shown() const { return m_shown; }
    // The found version as shown to the user.
    [[nodiscard]] QString version() const { return m_version; }
    [[nodiscard]] QString currentVersion() const { return m_currentVersion; }
    // The found item's notes, plain text.
    [[nodiscard]] QString notes() const { return m_notes; }
    // False when this build has no key to check updates with.
    [[nodiscard]] bool canVerify() const { return m_canVerify; }
    // Why the update stopped (saved, failed).
    [[nodiscard]] QString message() const { return m_message; }
    // Where the verified download was kept (saved).
    [[nodiscard]] QString savedPath() const { return m_savedPath; }

    // The user's answers. Install and Later answer a found or downloaded
    // update; dismiss closes the dialog at any step (a found or downloaded
    // update counts as Later; a download or installation goes on).
    Q_INVOKABLE void install();
    Q_INVOKABLE void later();
    Q_INVOKABLE void dismiss();

    // The updater's side.
    void showUpdateFound(const AppcastItem &item, const QString &currentVersion, bool canVerify);
    void showDownloading();
    void showReadyToInstall();
    void showInstalling();
    void showSaved(const QString &message, const QString &path);
    void showFailed(const QString &message);
    // Shows the current step again, brought to the front.
    void present();

Q_SIGNALS:
    void changed();
    void choiceMade(UpdateUserDriver::Choice choice);
    // The dialog is to come to the front.
    void presented();

private:
    void show(Phase phase);

    Phase m_phase = Phase::none;
    bool m_shown = false;
    QString m_version;
    QString m_currentVersion;
    QString m_notes;
    bool m_canVerify = true;
    QString m_message;
    QString m_savedPath;
};
