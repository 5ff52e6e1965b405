#include "Views/Dashboard/AudioSettingsPresenter.h"

#include "Platform/SystemSettings.h"

AudioSettingsPresenter::AudioSettingsPresenter(QObject *parent)
    : Presenter(parent)
{}

int AudioSettingsPresenter::entryIndex(const QList<AudioDevice> &devices, const std::optional<QString> &id)
{
    if (!id) {
        return 0;
    }
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (devices.at(i).id == *id) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

QStringList AudioSettingsPresenter::entries(const QList<AudioDevice> &devices)
{
    QStringList result{QStringLiteral("Default")};
    for (const AudioDevice &device : devices) {
        result.append(device.name);
    }
    return result;
}

std::optional<QString> AudioSettingsPresenter::deviceAt(const QList<AudioDevice> &devices, int entry)
{
    if (entry >= 1 && entry <= devices.size()) {
        return devices.at(entry - 1).id;
    }
    return std::nullopt;
}

void AudioSettingsPresenter::setSettings(SettingsViewModel *settings)
{
    QObject::disconnect(m_saving);
    m_settings = settings;
    watch({follow(settings, &SettingsViewModel::selectedAudioDevicesChanged)});
    // A change while the page is on screen is stored at once; the value the
    // page finds is not stored again.
    if (settings) {
        m_saving = connect(settings, &SettingsViewModel::selectedAudioDevicesChanged, this,
                           &AudioSettingsPresenter::devicesChanged);
    }
}

void AudioSettingsPresenter::devicesChanged()
{
    if (m_settings) {
        m_settings->saveAudioDevices();
    }
}

void AudioSettingsPresenter::setAudio(AudioCaptureService *audio)
{
    m_audio = audio;
    Q_EMIT inputsChanged();
}

void AudioSettingsPresenter::setApp(AppActions *app)
{
    m_app = app;
    Q_EMIT inputsChanged();
}

int AudioSettingsPresenter::inputIndex() const
{
    return entryIndex(m_inputDevices, m_settings ? m_settings->selectedAudioDevices().input : std::nullopt);
}

int AudioSettingsPresenter::outputIndex() const
{
    return entryIndex(m_outputDevices, m_settings ? m_settings->selectedAudioDevices().output : std::nullopt);
}

void AudioSettingsPresenter::readDevices()
{
    if (!m_audio) {
        return;
    }
    m_inputDevices = m_audio->getInputDevices();
    m_outputDevices = m_audio->getOutputDevices();
    Q_EMIT stateChanged();
}

void AudioSettingsPresenter::chooseInput(int entry)
{
    if (m_settings && entry >= 0 && entry <= m_inputDevices.size()) {
        SelectedAudioDevices devices = m_settings->selectedAudioDevices();
        devices.input = deviceAt(m_inputDevices, entry);
        m_settings->setSelectedAudioDevices(devices);
    }
}

void AudioSettingsPresenter::chooseOutput(int entry)
{
    if (m_settings && entry >= 0 && entry <= m_outputDevices.size()) {
        SelectedAudioDevices devices = m_settings->selectedAudioDevices();
        devices.output = deviceAt(m_outputDevices, entry);
        m_settings->setSelectedAudioDevices(devices);
    }
}

void AudioSettingsPresenter::openSystemSettings()
{
    if (m_app) {
        m_app->openPrivacyPane(SystemSettings::privacyScreenCapture);
    }
}
