import QtQuick
import Kestro

// The audio page: the input and output device, each a device of the system
// or "Default", and how to let the program hear the system's sound.
PageFrame {
    id: page

    required property SettingsViewModel settings
    required property AudioCaptureService audio
    required property AppActions app

    objectName: "audioPage"
    title: "Audio"
    subtitle: "Configure audio devices for capture."
    spacing: Theme.spacingXL

    AudioSettingsPresenter {
        id: presenter
        settings: page.settings
        audio: page.audio
        app: page.app
    }
    // The two menus line up under each other.
    TextMetrics {
        id: labels
        text: "Output"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
    }

    // The lists as the system has them each time the page is shown.
    Component.onCompleted: presenter.readDevices()

    Column {
        width: parent.width
        spacing: Theme.spacingS
        SectionHeading {
            text: "Input Device"
        }
        PopUpPicker {
            objectName: "inputPicker"
            label: "Input"
            labelWidth: labels.advanceWidth
            model: presenter.inputEntries
            currentIndex: presenter.inputIndex
            onActivated: index => presenter.chooseInput(index)
        }
    }

    Column {
        width: parent.width
        spacing: Theme.spacingS
        SectionHeading {
            text: "Output Device"
        }
        PopUpPicker {
            objectName: "outputPicker"
            label: "Output"
            labelWidth: labels.advanceWidth
            model: presenter.outputEntries
            currentIndex: presenter.outputIndex
            onActivated: index => presenter.chooseOutput(index)
        }
    }

    Rectangle {
        objectName: "instructionsSection"
        width: parent.width
        height: instructions.height + 24
        radius: Theme.boxRadius
        color: Theme.controlBackground
        border.width: Theme.dark ? 0 : 1
        border.color: Theme.groupBorder

        Column {
            id: instructions
            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 24
            spacing: Theme.spacingS
            SectionHeading {
                text: "System Audio Setup"
            }
            Text {
                width: parent.width
                text: "To capture system audio, grant Screen Recording permission in System Settings > Privacy & Security > Screen Recording."
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.captionSize
                color: Theme.secondary
            }
            BorderedButton {
                objectName: "openSystemSettingsButton"
                text: "Open System Settings"
                font.weight: Font.Normal
                onClicked: presenter.openSystemSettings()
            }
        }
    }
}
