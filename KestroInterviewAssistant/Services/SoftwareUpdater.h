#pragma once

#include "Models/Appcast.h"
#include "Services/BundleInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class UpdateClock;
class UpdateInstaller;
class UpdateUserDriver;
class UserDefaults;
class SoftwareUpdater;

// Why an update cycle ended early. The updater's own errors carry its domain;
// noUpdate is the code of a check that found nothing to offer.
struct UpdaterError
{
    static inline const QString updaterDomain = QStringLiteral("com.kestro.vettora.updater");

    enum Code : int {
        feedUnreadable = 1000,
        noUpdate = 1001,
        feedUnavailable = 1002,
        itemRefused = 1003,
        feedAddress = 1004,
        unknownVersion = 1005,
        download = 2001,
        signature = 3001,
        install = 4001,
    };

    QString domain = updaterDomain;
    int code = 0;
    QString localizedDescription;

    friend bool operator==(const UpdaterError &, const UpdaterError &) = default;
};

// What the updater tells the one who runs it, and the one thing it asks: the
// feed's address. Each report is made on the updater's thread.
class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;

    [[nodiscard]] virtual QString feedURLString(SoftwareUpdater &updater) = 0;
    virtual void updaterWillCheckForUpdates(SoftwareUpdater &updater) = 0;
    virtual void updaterDidNotFindUpdate(SoftwareUpdater &updater) = 0;
    virtual void updaterDidFindValidUpdate(SoftwareUpdater &updater, const AppcastItem &item) = 0;
    virtual void updaterWillDownloadUpdate(SoftwareUpdater &updater, const AppcastItem &item,
                                           QNetworkRequest &request) = 0;
    // The download is complete and its signature checked.
    virtual void updaterDidDownloadUpdate(SoftwareUpdater &updater, const AppcastItem &item) = 0;
    virtual void updaterDidAbortWithError(SoftwareUpdater &updater, const UpdaterError &error) = 0;
};

// The program's software updates: it reads the update feed over https,
// compares the releases it offers with the running version, leads the user
// through a found one in its standard dialog (the user driver), downloads the
// archive into the cache folder, checks its Ed25519 signature with the key of
// the information list, and only then replaces the program's folder and
// starts the new program. A check runs when the user asks and, while
// automatic checks are on, once an interval after the last one (its time is
// kept in the user-defaults store, so that a restart does not put it off).
class SoftwareUpdater : public QObject
{
    Q_OBJECT

public:
    // Automatic checks: on unless the store says otherwise.
    static inline const QString automaticChecksKey = QStringLiteral("automaticallyChecksForUpdates");
    // The time of the last check, or of the first start before any check.
    static inline const QString lastCheckKey = QStringLiteral("lastUpdateCheckTime");

    // What the updater works with; none of the pointers is owned but the
    // network access.
    struct Environment
    {
        // The running version and the signing key.
        BundleInfo bundle;
        std::unique_ptr<QNetworkAccessManager> network;
        UpdateClock *clock = nullptr;
        UserDefaults *defaults = nullptr;
        // Downloads go into this folder; it is emptied before each one.
        QString downloadFolder;
        // The running program's own folder.
        QString programFolder;
        // Ends this program and starts the executable.
        std::function<void(const QString &executable)> relaunch;
    };

    SoftwareUpdater(Environment environment, UpdateUserDriver &userDriver, UpdaterDelegate &delegate,
                    QObject *parent = nullptr);
    ~SoftwareUpdater() override;

    void setAutomaticCheckInterval(std::chrono::seconds interval) { m_interval = interval; }
    [[nodiscard]] std::chrono::seconds automaticCheckInterval() const { return m_interval; }
    [[nodiscard]] bool automaticallyChecksForUpdates() const;

    // Checks that the feed address is https and that the running version can
    // be compared, and plans the automatic checks; nothing when it started.
    [[nodiscard]] std::optional<UpdaterError> start();
    // A check that the user asked for. While a found update waits in the
    // dialog, or a downloaded one waits to be installed, it brings that back
    // instead; while a check, download or installation runs, it only shows
    // the dialog again.
    void checkForUpdates();

    [[nodiscard]] std::optional<QDateTime> lastUpdateCheckDate() const;
    // The verified archive that waits to be installed; empty otherwise.
    [[nodiscard]] QString downloadedArchive() const { return m_archive; }
    [[nodiscard]] bool hasSigningKey() const { return m_publicKey.has_value(); }

private:
    enum class Session {
        none,
        checking,
        // A found update waits for the user's answer.
        found,
        downloading,
        // A verified download waits for the user's answer.
        ready,
        installing,
    };

    void beginCheck(bool userInitiated);
    void onFeedFinished();
    void offer(const Appcast &feed);
    void onChoice(int choice);
    void beginDownload();
    void onDownloadData(QNetworkReply &reply);
    void onDownloadFinished();
    void beginInstall();
    void onInstalled(int kind, const QString &message, const QString &executable);
    // Ends the cycle with the error; the dialog shows it when it was part of
    // the cycle.
    void abort(UpdaterError::Code code, const QString &description, bool inDialog);
    void endSession();
    void discardDownload();
    void removeDownloads();
    void recordCheck();
    void cancelSchedule();
    void scheduleAt(const QDateTime &when);
    void scheduleNextCheck();
    void automaticCheck();

    Environment m_environment;
    UpdateUserDriver &m_driver;
    UpdaterDelegate &m_delegate;
    std::chrono::seconds m_interval{86400};
    QString m_currentVersion;
    std::optional<QByteArray> m_publicKey;
    bool m_started = false;
    std::optional<UpdaterError> m_startError;
    quint64 m_scheduleGeneration = 0;
    // The context of the one job that waits for the next automatic check.
    QPointer<QObject> m_scheduleContext;

    Session m_session = Session::none;
    std::optional<AppcastItem> m_item;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_feedBody;
    bool m_tooLarge = false;
    bool m_writeFailed = false;
    std::unique_ptr<QFile> m_partial;
    qint64 m_received = 0;
    QString m_archive;
    QPointer<UpdateInstaller> m_installer;
};
