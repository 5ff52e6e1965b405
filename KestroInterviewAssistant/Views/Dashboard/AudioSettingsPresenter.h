#pragma once

#include "Models/AudioModels.h"
#include "Services/AudioCaptureService.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Views/Shared/Presenter.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The audio page: the input and output device lists, read when the page
// comes on screen, and the choice of each, stored as soon as it changes.
// Entry 0 of each list is "Default", which stands for no device.
class AudioSettingsPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsViewModel *settings READ settings WRITE setSettings NOTIFY inputsChanged REQUIRED)
    Q_PROPERTY(AudioCaptureService *audio READ audio WRITE setAudio NOTIFY inputsChanged REQUIRED)
    Q_PROPERTY(AppActions *app READ app WRITE setApp NOTIFY inputsChanged REQUIRED)

    Q_PROPERTY(QStringList inputEntries READ inputEntries NOTIFY stateChanged)
    Q_PROPERTY(QStringList outputEntries READ outputEntries NOTIFY stateChanged)
    // -1 when the stored device is not in the list.
    Q_PROPERTY(int inputIndex READ inputIndex NOTIFY stateChanged)
    Q_PROPERTY(int outputIndex READ outputIndex NOTIFY stateChanged)

public:
    explicit AudioSettingsPresenter(QObject *parent = nullptr);

    // The entry of the device with that id in a list headed by "Default"; 0
    // for none, -1 when no device has it.
    [[nodiscard]] static int entryIndex(const QList<AudioDevice> &devices, const std::optional<QString> &id);

    [[nodiscard]] SettingsViewModel *settings() const { return m_settings; }
    void setSettings(SettingsViewModel *settings);
    [[nodiscard]] AudioCaptureService *audio() const { return m_audio; }
    void setAudio(AudioCaptureService *audio);
    [[nodiscard]] AppActions *app() const { return m_app; }
    void setApp(AppActions *app);

    [[nodiscard]] QStringList inputEntries() const { return entries(m_inputDevices); }
    [[nodiscard]] QStringList outputEntries() const { return entries(m_outputDevices); }
    [[nodiscard]] int inputIndex() const;
    [[nodiscard]] int outputIndex() const;

    // When the page comes on screen: the devices as the system has them now.
    Q_INVOKABLE void readDevices();
    Q_INVOKABLE void chooseInput(int entry);
    Q_INVOKABLE void chooseOutput(int entry);
    Q_INVOKABLE void openSystemSettings();

private:
    [[nodiscard]] static QStringList entries(const QList<AudioDevice> &devices);
    // The device an entry stands for; none for "Default".
    [[nodiscard]] static std::optional<QString> deviceAt(const QList<AudioDevice> &devices, int entry);
    void devicesChanged();

    QPointer<SettingsViewModel> m_settings;
    QPointer<AudioCaptureService> m_audio;
    QPointer<AppActions> m_app;
    QList<AudioDevice> m_inputDevices;
    QList<AudioDevice> m_outputDevices;
    QMetaObject::Connection m_saving;
};
