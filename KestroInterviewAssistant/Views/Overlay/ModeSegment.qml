import QtQuick
import QtQuick.Templates as T
import Kestro

// One segment of the mode selector: a tab of the modes, of which the owner
// decides which one is chosen.
T.AbstractButton {
    id: segment

    property bool active: false

    implicitWidth: implicitContentWidth + 2 * Theme.barSpacing
    implicitHeight: implicitContentHeight + 2 * Theme.spacingXS
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.35
    readonly property int accessibleRole: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: active
    Accessible.onPressAction: segment.clicked()

    background: Rectangle {
        radius: Theme.segmentRadius
        color: Theme.controlBackground
        opacity: segment.active ? 1 : 0
        border.width: Theme.dark ? 0 : 1
        border.color: Theme.shadow
        Behavior on opacity { NumberAnimation { duration: Theme.stateAnimation; easing.type: Easing.InOutQuad } }
    }

    contentItem: Text {
        text: segment.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        font.weight: Font.Medium
        color: segment.active ? Theme.primary : Theme.secondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Behavior on color { ColorAnimation { duration: Theme.stateAnimation; easing.type: Easing.InOutQuad } }
    }
}
