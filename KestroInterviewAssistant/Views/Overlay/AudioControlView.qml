import QtQuick
import Kestro

// The bar's first control: start, pause, resume or retry the interview, or
// record and stop with the backend switched off.
BorderedButton {
    id: button

    required property InterviewViewModel interview
    required property CompletionViewModel completion
    required property SettingsViewModel settings

    objectName: presenter.recordForm ? "customAudioButton" : "kestroAudioButton"
    prominent: true
    tint: Theme.tone(presenter.tint)
    text: presenter.label
    symbol: presenter.symbol
    busy: presenter.busy
    enabled: presenter.enabled
    toolTip: presenter.toolTip
    onClicked: presenter.click()

    AudioControlPresenter {
        id: presenter
        interview: button.interview
        completion: button.completion
        settings: button.settings
    }
}
