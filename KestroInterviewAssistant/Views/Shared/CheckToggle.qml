import QtQuick
import QtQuick.Templates as T
import Kestro

// A check box with its label beside it. It shows `on` as its owner gives
// it and asks the owner to flip it; it never flips itself.
// (On AbstractButton: see AccessibleControls.)
T.AbstractButton {
    id: toggle

    property bool on: false
    signal flipRequested()

    implicitWidth: implicitContentWidth
    implicitHeight: Math.max(16, implicitContentHeight)
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    readonly property int accessibleRole: Accessible.CheckBox
    // Checked as drawn; a click asks the owner, and shows its answer.
    checkable: true
    checked: on
    Accessible.name: text
    Accessible.onPressAction: toggle.clicked()
    Accessible.onToggleAction: toggle.clicked()
    onClicked: {
        flipRequested()
        checked = Qt.binding(() => toggle.on)
    }

    // The label, with the box in the room left of it.
    contentItem: Text {
        leftPadding: 16 + Theme.spacingS
        verticalAlignment: Text.AlignVCenter
        text: toggle.text
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        color: Theme.primary

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 4
            color: toggle.on ? Theme.accent : Theme.controlBackground
            border.width: toggle.on ? 0 : 1
            border.color: toggle.hovered ? Theme.tertiary : Theme.separator
            opacity: toggle.down ? 0.8 : 1

            SymbolIcon {
                anchors.centerIn: parent
                visible: toggle.on
                symbol: "checkmark"
                size: 12
                halo: false
                weight: Font.Bold
                color: Theme.white
            }
        }
    }
}
