import QtQuick
import QtQuick.Templates as T
import Kestro

// An on/off switch without a label. It shows `on` as its owner gives it and
// reports the value the user moved it to; it never moves itself.
T.CheckBox {
    id: toggle

    property bool on: false
    signal toggledTo(bool value)

    implicitWidth: 32
    implicitHeight: 18
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    // Checked as drawn; a click asks the owner instead of flipping it.
    checked: on
    nextCheckState: function() { return checkState }
    Accessible.onPressAction: toggle.clicked()
    Accessible.onToggleAction: toggle.clicked()
    onClicked: toggledTo(!on)

    background: Rectangle {
        radius: height / 2
        color: toggle.on ? Theme.accent : (Theme.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12))
        border.width: toggle.on ? 0 : 1
        border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
        Behavior on color {
            ColorAnimation {
                duration: 120
            }
        }

        Rectangle {
            x: toggle.on ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "#ffffff"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.08)
            Behavior on x {
                NumberAnimation {
                    duration: 120
                    easing.type: Easing.OutCubic
                }
            }
        }
    }
}
