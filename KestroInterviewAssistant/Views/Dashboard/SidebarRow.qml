import QtQuick
import QtQuick.Templates as T
import Kestro

// One page of the sidebar: its symbol and title, highlighted while selected.
// A tab of the page list; the owner decides which one is selected.
T.AbstractButton {
    id: row

    required property string title
    required property string symbol
    property bool selected: false

    objectName: "sidebarRow" + title
    implicitHeight: 30
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    readonly property int accessibleRole: Accessible.PageTab
    Accessible.name: title
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: row.clicked()

    background: Rectangle {
        radius: Theme.controlRadius
        color: row.selected ? Theme.sidebarSelection
                            : row.hovered ? Theme.hover : "transparent"
    }
    contentItem: Row {
        leftPadding: Theme.spacingS
        spacing: Theme.spacingS
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            symbol: row.symbol
            size: 12
            halo: false
            color: row.selected ? Theme.accent : Theme.secondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            font.weight: row.selected ? Font.DemiBold : Font.Normal
            color: Theme.primary
        }
    }
}
