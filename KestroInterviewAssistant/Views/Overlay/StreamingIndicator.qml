import QtQuick
import Kestro

// The assessment is still streaming in.
Row {
    objectName: "streamingIndicator"
    spacing: Theme.spacingXS
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.stateAnimation } }

    Spinner {
        anchors.verticalCenter: parent.verticalCenter
        diameter: Theme.captionSize
        label: "Updating…"
    }
    CardText {
        anchors.verticalCenter: parent.verticalCenter
        text: "Updating…"
        font.pixelSize: Theme.captionSize
        color: Theme.tertiary
    }
}
