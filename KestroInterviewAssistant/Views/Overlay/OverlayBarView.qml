import QtQuick
import Kestro

// The overlay's root: the bar, and below it the response area or a dialog.
Item {
    id: root

    required property CompletionViewModel completion
    required property OverlayViewModel overlay
    required property InterviewViewModel interview
    required property SettingsViewModel settings
    required property WebSocketService webSocket
    required property FloatingPanel panel
    required property AppActions app

    visible: !overlay.isHidden
    enabled: !overlay.isHidden

    Rectangle {
        objectName: "barCard"
        width: parent.width
        height: 48
        radius: 10
        color: "#ee202124"

        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 16
            text: "Kestro Vettora"
            color: "white"
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }
}
