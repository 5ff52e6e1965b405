import QtQuick
import Kestro

// The area below the bar while there is something to read.
Item {
    id: popover

    required property CompletionViewModel completion
    required property InterviewViewModel interview
    required property SettingsViewModel settings
    required property AppActions app

    implicitWidth: 620
    implicitHeight: 652
    width: 620
    height: 652

    CardBackground {
        anchors.fill: parent
        transparency: popover.settings.transparency
    }

    CardText {
        objectName: "responseText"
        anchors.fill: parent
        anchors.margins: 16
        text: (popover.completion.response + "\n\n" + popover.completion.assessmentText).trim()
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        color: Theme.primary
    }
}
