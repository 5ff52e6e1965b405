import QtQuick
import QtQuick.Templates as T
import Kestro

// Manual mode's trigger on screen (Space does the same): the assistant
// answers now.
T.AbstractButton {
    id: button

    property bool shown: false

    implicitWidth: 310
    implicitHeight: 36
    focusPolicy: Qt.NoFocus
    visible: opacity > 0
    enabled: shown
    opacity: shown ? 1 : 0
    Accessible.name: "Send"
    Accessible.onPressAction: button.clicked()

    Behavior on opacity { NumberAnimation { duration: Theme.fadeAnimation; easing.type: Easing.InOutQuad } }
    Behavior on anchors.bottomMargin { NumberAnimation { duration: Theme.fadeAnimation; easing.type: Easing.InOutQuad } }

    background: Item {
        // A soft shadow under the capsule.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            radius: height / 2
            color: Theme.buttonShadow
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: button.down ? Qt.darker(Theme.accent, 1.12) : Theme.accent
        }
    }
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingS
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "arrow.up.circle.fill"
                size: 16
                halo: false
                weight: Font.DemiBold
                color: Theme.white
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Send"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.bodySize
                font.weight: Font.DemiBold
                color: Theme.white
            }
        }
    }

    HoverToolTip {
        text: "Send response trigger now to get the assistant's reply. Hotkey: Space."
    }
}
