import QtQuick
import QtQuick.Templates as T
import Kestro

// The sign-in card's wide Continue button; black, grey while it waits.
T.AbstractButton {
    id: button

    property bool busy: false

    objectName: "continueButton"
    implicitWidth: 320
    implicitHeight: 44
    text: "Continue"
    focusPolicy: Qt.NoFocus
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    background: Rectangle {
        radius: 10
        color: button.enabled ? (button.down ? "#333333" : "#000000") : Qt.rgba(0.33, 0.33, 0.33, 0.6)
        border.width: Theme.dark && button.enabled ? 1 : 0
        border.color: Qt.rgba(1, 1, 1, 0.18)
    }
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 8
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.busy
                color: Theme.white
                diameter: 14
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.white
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "arrowtriangle.right.fill"
                size: 10
                halo: false
                font.weight: Font.Bold
                color: Qt.rgba(1, 1, 1, 0.9)
            }
        }
    }
}
