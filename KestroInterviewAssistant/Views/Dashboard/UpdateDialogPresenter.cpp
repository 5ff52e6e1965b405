#include "Views/Dashboard/UpdateDialogPresenter.h"

using Phase = UpdateUserDriver::Phase;

UpdateDialogPresenter::UpdateDialogPresenter(QObject *parent)
    : Presenter(parent)
{}

void UpdateDialogPresenter::setDriver(UpdateUserDriver *driver)
{
    m_driver = driver;
    watch({follow(m_driver, &UpdateUserDriver::changed)});
}

Phase UpdateDialogPresenter::phase() const
{
    return m_driver ? m_driver->phase() : Phase::none;
}

QString UpdateDialogPresenter::symbol() const
{
    switch (phase()) {
    case Phase::updateFound:
        return QStringLiteral("arrow.down.circle");
    case Phase::readyToInstall:
        return QStringLiteral("checkmark.circle");
    case Phase::saved:
    case Phase::failed:
        return QStringLiteral("exclamationmark.triangle");
    case Phase::none:
    case Phase::downloading:
    case Phase::installing:
        break;
    }
    return {};
}

QString UpdateDialogPresenter::symbolColor() const
{
    switch (phase()) {
    case Phase::readyToInstall:
        return QStringLiteral("green");
    case Phase::saved:
        return QStringLiteral("orange");
    case Phase::failed:
        return QStringLiteral("red");
    case Phase::none:
    case Phase::updateFound:
    case Phase::downloading:
    case Phase::installing:
        break;
    }
    return QStringLiteral("blue");
}

bool UpdateDialogPresenter::busy() const
{
    return phase() == Phase::downloading || phase() == Phase::installing;
}

QString UpdateDialogPresenter::title() const
{
    switch (phase()) {
    case Phase::none:
        return {};
    case Phase::updateFound:
        return QStringLiteral("A new version of Kestro Vettora is available");
    case Phase::downloading:
        return QStringLiteral("Downloading Update\u2026");
    case Phase::readyToInstall:
        return QStringLiteral("Ready to Install");
    case Phase::installing:
        return QStringLiteral("Installing Update\u2026");
    case Phase::saved:
        return QStringLiteral("Update Saved");
    case Phase::failed:
        break;
    }
    return QStringLiteral("Update Error");
}

QString UpdateDialogPresenter::message() const
{
    if (!m_driver) {
        return {};
    }
    const QString version = m_driver->version();
    switch (phase()) {
    case Phase::none:
        return {};
    case Phase::updateFound:
        return QStringLiteral(
                   "Kestro Vettora %1 is now available \u2014 you have %2. Would you like to install it now?")
            .arg(version, m_driver->currentVersion());
    case Phase::downloading:
        return QStringLiteral(
                   "Kestro Vettora %1 is being downloaded. Its signature is checked before anything is "
                   "installed.")
            .arg(version);
    case Phase::readyToInstall:
        return QStringLiteral(
                   "Kestro Vettora %1 has been downloaded and its signature checked. Kestro Vettora will "
                   "quit, install the update and start again.")
            .arg(version);
    case Phase::installing:
        return QStringLiteral("Kestro Vettora %1 is being installed and starts again in a moment.")
            .arg(version);
    case Phase::saved:
        return m_driver->message() +
               QStringLiteral(", so it cannot install the update itself. The verified update was saved at:");
    case Phase::failed:
        break;
    }
    return m_driver->message() + QLatin1Char('.');
}

QString UpdateDialogPresenter::notes() const
{
    return m_driver && phase() == Phase::updateFound ? m_driver->notes() : QString();
}

QString UpdateDialogPresenter::warning() const
{
    if (m_driver && phase() == Phase::updateFound && !m_driver->canVerify()) {
        return QStringLiteral(
            "This build has no key to check update signatures with, so it refuses to install any "
            "update.");
    }
    return {};
}

QString UpdateDialogPresenter::savedPath() const
{
    return m_driver && phase() == Phase::saved ? m_driver->savedPath() : QString();
}

QString UpdateDialogPresenter::primaryTitle() const
{
    switch (phase()) {
    case Phase::updateFound:
        return QStringLiteral("Install Update");
    case Phase::readyToInstall:
        return QStringLiteral("Install and Relaunch");
    case Phase::saved:
    case Phase::failed:
        return QStringLiteral("OK");
    case Phase::none:
    case Phase::downloading:
    case Phase::installing:
        break;
    }
    return {};
}

QString UpdateDialogPresenter::secondaryTitle() const
{
    switch (phase()) {
    case Phase::updateFound:
    case Phase::readyToInstall:
        return QStringLiteral("Later");
    case Phase::downloading:
        return QStringLiteral("Hide");
    case Phase::none:
    case Phase::installing:
    case Phase::saved:
    case Phase::failed:
        break;
    }
    return {};
}

void UpdateDialogPresenter::primary()
{
    if (!m_driver) {
        return;
    }
    switch (phase()) {
    case Phase::updateFound:
    case Phase::readyToInstall:
        m_driver->install();
        break;
    case Phase::saved:
    case Phase::failed:
        m_driver->dismiss();
        break;
    case Phase::none:
    case Phase::downloading:
    case Phase::installing:
        break;
    }
}

void UpdateDialogPresenter::secondary()
{
    if (!m_driver) {
        return;
    }
    switch (phase()) {
    case Phase::updateFound:
    case Phase::readyToInstall:
        m_driver->later();
        break;
    case Phase::downloading:
        m_driver->dismiss();
        break;
    case Phase::none:
    case Phase::installing:
    case Phase::saved:
    case Phase::failed:
        break;
    }
}
