import QtQuick
import QtQuick.Templates as T
import Kestro

// One segment of the mode selector.
T.AbstractButton {
    id: segment

    property bool active: false

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.35
    Accessible.name: text
    // One of a set, like a picker's segment.
    Accessible.selectable: true
    Accessible.selected: active
    Accessible.onPressAction: segment.clicked()

    background: Rectangle {
        radius: 5
        color: Theme.controlBackground
        opacity: segment.active ? 1 : 0
        border.width: Theme.dark ? 0 : 1
        border.color: Theme.shadow
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    }

    contentItem: Text {
        id: label
        text: segment.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        font.weight: Font.Medium
        color: segment.active ? Theme.primary : Theme.secondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    }
}
