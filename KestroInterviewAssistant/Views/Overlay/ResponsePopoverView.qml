import QtQuick
import Kestro

// The area below the bar while there is something to read: the audio
// banners, the interview card, and the scrolling content; in manual mode a
// Send button floats over its bottom.
Item {
    id: popover

    required property CompletionViewModel completion
    required property InterviewViewModel interview
    required property SettingsViewModel settings
    required property AppActions app
    required property FloatingPanel panel

    // The expanded panel below the bar.
    implicitHeight: panel.expandedHeight - panel.barHeight
    height: implicitHeight

    ResponsePresenter {
        id: presenter
        completion: popover.completion
        interview: popover.interview
        settings: popover.settings
        app: popover.app
    }

    CardBackground {
        anchors.fill: parent
        transparency: popover.settings.transparency
    }

    Item {
        anchors.fill: parent
        clip: true

        Column {
            id: upper
            width: parent.width

            MicrophoneFallbackBanner {
                visible: presenter.microphoneFallback
                presenter: presenter
            }
            AudioWarningBanner {
                visible: presenter.audioWarning.length > 0
                presenter: presenter
            }
            InterviewQuestionsCard {
                visible: presenter.infoSection === "questions"
                presenter: presenter
            }
            InterviewPlanCard {
                visible: presenter.infoSection === "plan"
                presenter: presenter
            }
            TranscriptGatheringPlaceholder {
                visible: presenter.infoSection === "placeholder"
            }
        }

        ResponseContent {
            anchors.top: upper.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            presenter: presenter
            completion: popover.completion
            panel: popover.panel
            app: popover.app
        }
    }

    ManualSendButton {
        objectName: "manualSendButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: shown ? Theme.spacingL : 0
        shown: presenter.sendButtonVisible
        onClicked: presenter.sendManualTrigger()
    }
}
