import QtQuick
import QtQuick.Templates as T
import Kestro

// A plain button showing one symbol in a square that takes clicks as a whole.
T.AbstractButton {
    id: control

    required property string symbol
    property int symbolSize: 12
    property int symbolWeight: Font.Medium
    property color symbolColor: Theme.tertiary
    property string toolTip
    property int side: 26

    implicitWidth: side
    implicitHeight: side
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: toolTip
    Accessible.onPressAction: control.clicked()

    background: Rectangle {
        radius: Theme.controlRadius
        color: control.down ? Theme.selection : control.hovered ? Theme.hover : "transparent"
    }

    contentItem: SymbolIcon {
        symbol: control.symbol
        size: control.symbolSize
        weight: control.symbolWeight
        color: control.symbolColor
        opacity: control.enabled ? 1 : 0.4
    }

    HoverToolTip {
        text: control.toolTip
    }
}
