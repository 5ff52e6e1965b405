import QtQuick
import QtQuick.Templates as T
import Kestro

// An on/off switch without a label. It shows `on` as its owner gives it and
// reports the value the user moved it to; it never moves itself.
// (A check box to assistive technology; see AccessibleControls.)
T.AbstractButton {
    id: toggle

    property bool on: false
    signal toggledTo(bool value)

    implicitWidth: 32
    implicitHeight: 18
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    readonly property int accessibleRole: Accessible.CheckBox
    // Checked as drawn; a click asks the owner, and shows its answer.
    checkable: true
    checked: on
    Accessible.onPressAction: toggle.clicked()
    Accessible.onToggleAction: toggle.clicked()
    onClicked: {
        toggledTo(!on)
        checked = Qt.binding(() => toggle.on)
    }

    background: Rectangle {
        radius: height / 2
        color: toggle.on ? Theme.accent : Theme.track
        border.width: toggle.on ? 0 : 1
        border.color: Theme.faint
        Behavior on color {
            ColorAnimation {
                duration: Theme.quickAnimation
            }
        }

        Rectangle {
            x: toggle.on ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 4
            height: width
            radius: width / 2
            color: Theme.white
            border.width: 1
            border.color: Theme.knobBorder
            Behavior on x {
                NumberAnimation {
                    duration: Theme.quickAnimation
                    easing.type: Easing.OutCubic
                }
            }
        }
    }
}
