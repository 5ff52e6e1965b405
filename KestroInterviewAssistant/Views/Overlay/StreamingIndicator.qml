import QtQuick
import Kestro

// The assessment is still streaming in.
Row {
    objectName: "streamingIndicator"
    spacing: 6
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Spinner {
        anchors.verticalCenter: parent.verticalCenter
        diameter: 11
    }
    CardText {
        anchors.verticalCenter: parent.verticalCenter
        text: "Updating…"
        font.pixelSize: Theme.captionSize
        color: Theme.tertiary
    }
}
