#include "Services/UpdaterService.h"

#include "Services/UpdateUserDriver.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QUrl>

UpdaterService::UpdaterService(SoftwareUpdater::Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::make_unique<SoftwareUpdater::Environment>(std::move(environment)))
{
    const QUrl server(m_environment->bundle.string(BundleKeys::updateServerURL).value_or(QString()),
                      QUrl::StrictMode);
    if (server.isValid() && !server.host().isEmpty()) {
        QUrl feed;
        feed.setScheme(server.scheme());
        feed.setHost(server.host());
        feed.setPort(server.port());
        feed.setPath(feedPath);
        m_feedURL = feed.toString();
    }
}

UpdaterService::~UpdaterService()
{
    // The updater reports to this object to its end.
    m_updater.reset();
}

void UpdaterService::startUpdater()
{
    if (m_updater) {
        return;
    }
    m_userDriver = std::make_unique<UpdateUserDriver>();
    m_updater = std::make_unique<SoftwareUpdater>(std::move(*m_environment), *m_userDriver, *this);
    m_environment.reset();
    m_updater->setAutomaticCheckInterval(automaticCheckInterval);
    if (const std::optional<UpdaterError> failure = m_updater->start()) {
        const QString description = failure->localizedDescription;
        later([this, description] { setState(UpdateState::error(description)); });
    }
}

void UpdaterService::downloadAndInstall()
{
    if (m_updater) {
        m_updater->checkForUpdates();
    }
}

QString UpdaterService::feedURLString(SoftwareUpdater &updater)
{
    Q_UNUSED(updater);
    return m_feedURL;
}

void UpdaterService::updaterWillCheckForUpdates(SoftwareUpdater &updater)
{
    Q_UNUSED(updater);
    later([this] { setState(UpdateState::checking()); });
}

void UpdaterService::updaterDidNotFindUpdate(SoftwareUpdater &updater)
{
    Q_UNUSED(updater);
    later([this] { setState(UpdateState::upToDate()); });
}

void UpdaterService::updaterDidFindValidUpdate(SoftwareUpdater &updater, const AppcastItem &item)
{
    Q_UNUSED(updater);
    later([this, item] { setState(UpdateState::available(item.displayVersionString, item.notes)); });
}

void UpdaterService::updaterWillDownloadUpdate(SoftwareUpdater &updater, const AppcastItem &item,
                                               QNetworkRequest &request)
{
    Q_UNUSED(updater);
    Q_UNUSED(item);
    Q_UNUSED(request);
    // Nothing reports how far a download has come: the progress stays 0.
    later([this] { setState(UpdateState::downloading(0)); });
}

void UpdaterService::updaterDidDownloadUpdate(SoftwareUpdater &updater, const AppcastItem &item)
{
    Q_UNUSED(updater);
    Q_UNUSED(item);
    later([this] { setState(UpdateState::readyToInstall()); });
}

void UpdaterService::updaterDidAbortWithError(SoftwareUpdater &updater, const UpdaterError &error)
{
    Q_UNUSED(updater);
    // A check that found nothing ends with the updater's no-update error:
    // that is being up to date, not a failure.
    if (error.domain == UpdaterError::updaterDomain && error.code == UpdaterError::noUpdate) {
        later([this] { setState(UpdateState::upToDate()); });
        return;
    }
    UpdateState::Step step = UpdateState::Step::check;
    if (error.domain == UpdaterError::updaterDomain) {
        switch (error.code) {
        case UpdaterError::download:
            step = UpdateState::Step::download;
            break;
        case UpdaterError::signature:
            step = UpdateState::Step::verification;
            break;
        case UpdaterError::install:
            step = UpdateState::Step::install;
            break;
        default:
            break;
        }
    }
    later([this, error, step] { setState(UpdateState::error(error.localizedDescription, step)); });
}

void UpdaterService::later(std::function<void()> block)
{
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

void UpdaterService::setState(UpdateState state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
