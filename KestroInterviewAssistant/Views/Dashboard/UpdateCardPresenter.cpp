#include "Views/Dashboard/UpdateCardPresenter.h"

using Kind = UpdateState::Kind;

UpdateCardPresenter::UpdateCardPresenter(QObject *parent)
    : Presenter(parent)
{}

void UpdateCardPresenter::setUpdater(UpdaterService *updater)
{
    m_updater = updater;
    watch({follow(m_updater, &UpdaterService::stateChanged)});
}

UpdateState UpdateCardPresenter::state() const
{
    return m_updater ? m_updater->state() : UpdateState::idle();
}

QString UpdateCardPresenter::icon() const
{
    switch (state().kind()) {
    case Kind::idle:
    case Kind::upToDate:
        return QStringLiteral("arrow.clockwise");
    case Kind::available:
        return QStringLiteral("arrow.down.circle");
    case Kind::readyToInstall:
        return QStringLiteral("checkmark.circle");
    case Kind::error:
        return QStringLiteral("exclamationmark.triangle");
    case Kind::checking:
    case Kind::downloading:
        break;
    }
    return {};
}

bool UpdateCardPresenter::busy() const
{
    const Kind kind = state().kind();
    return kind == Kind::checking || kind == Kind::downloading;
}

QString UpdateCardPresenter::iconColor() const
{
    return stateColor().value_or(QStringLiteral("secondary"));
}

QString UpdateCardPresenter::title() const
{
    const UpdateState current = state();
    switch (current.kind()) {
    case Kind::idle:
    case Kind::upToDate:
        break;
    case Kind::checking:
        return QStringLiteral("Checking for Updates\u2026");
    case Kind::available:
        return QStringLiteral("Update Available \u2014 ") + current.version();
    case Kind::downloading:
        return QStringLiteral("Downloading Update\u2026");
    case Kind::readyToInstall:
        return QStringLiteral("Ready to Install");
    case Kind::error:
        return QStringLiteral("Update Error: ") + current.message();
    }
    return QStringLiteral("App Updates");
}

std::optional<QString> UpdateCardPresenter::stateColor() const
{
    switch (state().kind()) {
    case Kind::available:
        return QStringLiteral("blue");
    case Kind::readyToInstall:
        return QStringLiteral("green");
    case Kind::error:
        return QStringLiteral("red");
    case Kind::idle:
    case Kind::upToDate:
    case Kind::checking:
    case Kind::downloading:
        break;
    }
    return std::nullopt;
}

QString UpdateCardPresenter::titleColor() const
{
    return stateColor().value_or(QStringLiteral("primary"));
}

QString UpdateCardPresenter::subtitle() const
{
    switch (state().kind()) {
    case Kind::idle:
    case Kind::upToDate:
        break;
    case Kind::checking:
        return QStringLiteral("Looking for a newer version\u2026");
    case Kind::available:
        return QStringLiteral("A new version is ready to download.");
    case Kind::downloading:
        return QStringLiteral("Please wait while the update downloads.");
    case Kind::readyToInstall:
        return QStringLiteral("The app will restart to complete the update.");
    case Kind::error:
        // A check that succeeded is not what a failed download or
        // installation failed at.
        switch (state().failedStep()) {
        case UpdateState::Step::check:
            break;
        case UpdateState::Step::download:
            return QStringLiteral("Could not download the update.");
        case UpdateState::Step::verification:
            return QStringLiteral("Could not verify the update.");
        case UpdateState::Step::install:
            return QStringLiteral("Could not install the update.");
        }
        return QStringLiteral("Could not check for updates.");
    }
    return QStringLiteral("Check for the latest version.");
}

QString UpdateCardPresenter::tint() const
{
    return stateColor().value_or(QStringLiteral("gray"));
}

bool UpdateCardPresenter::hasButton() const
{
    return !busy();
}

QString UpdateCardPresenter::buttonTitle() const
{
    switch (state().kind()) {
    case Kind::available:
        return QStringLiteral("Download & Install");
    case Kind::readyToInstall:
        return QStringLiteral("Restart Now");
    case Kind::checking:
    case Kind::downloading:
        return {};
    case Kind::idle:
    case Kind::upToDate:
    case Kind::error:
        break;
    }
    return QStringLiteral("Check Now");
}

QString UpdateCardPresenter::buttonSymbol() const
{
    const Kind kind = state().kind();
    return kind == Kind::idle || kind == Kind::upToDate || kind == Kind::error
               ? QStringLiteral("arrow.clockwise")
               : QString();
}

bool UpdateCardPresenter::buttonProminent() const
{
    const Kind kind = state().kind();
    return kind == Kind::available || kind == Kind::readyToInstall;
}

void UpdateCardPresenter::performAction()
{
    if (m_updater) {
        m_updater->downloadAndInstall();
    }
}
