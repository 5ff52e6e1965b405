#include "Services/UpdateUserDriver.h"

#include "Models/Appcast.h"

UpdateUserDriver::UpdateUserDriver(QObject *parent)
    : QObject(parent)
{}

void UpdateUserDriver::install()
{
    if (m_phase == Phase::updateFound || m_phase == Phase::readyToInstall) {
        Q_EMIT choiceMade(Choice::install);
    }
}

void UpdateUserDriver::later()
{
    if (m_phase == Phase::updateFound || m_phase == Phase::readyToInstall) {
        m_shown = false;
        Q_EMIT changed();
        Q_EMIT choiceMade(Choice::later);
    }
}

void UpdateUserDriver::dismiss()
{
    if (m_phase == Phase::updateFound || m_phase == Phase::readyToInstall) {
        later();
        return;
    }
    m_shown = false;
    Q_EMIT changed();
}

void UpdateUserDriver::showUpdateFound(const AppcastItem &item, const QString &currentVersion, bool canVerify)
{
    m_version = item.displayVersionString;
    m_currentVersion = currentVersion;
    m_notes = item.notes;
    m_canVerify = canVerify;
    m_message.clear();
    m_savedPath.clear();
    show(Phase::updateFound);
}

void UpdateUserDriver::showDownloading()
{
    show(Phase::downloading);
}

void UpdateUserDriver::showReadyToInstall()
{
    show(Phase::readyToInstall);
}

void UpdateUserDriver::showInstalling()
{
    show(Phase::installing);
}

void UpdateUserDriver::showSaved(const QString &message, const QString &path)
{
    m_message = message;
    m_savedPath = path;
    show(Phase::saved);
}

void UpdateUserDriver::showFailed(const QString &message)
{
    m_message = message;
    m_savedPath.clear();
    show(Phase::failed);
}

void UpdateUserDriver::present()
{
    if (m_phase != Phase::none) {
        show(m_phase);
    }
}

void UpdateUserDriver::show(Phase phase)
{
    m_phase = phase;
    m_shown = true;
    Q_EMIT changed();
    Q_EMIT presented();
}
