import QtQuick
import QtQuick.Templates as T
import Kestro

// One page of the sidebar: its symbol and title, highlighted while selected.
T.AbstractButton {
    id: row

    required property string title
    required property string symbol
    property bool selected: false

    objectName: "sidebarRow" + title
    implicitHeight: 30
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: title
    Accessible.role: Accessible.PageTab
    Accessible.selected: selected
    Accessible.onPressAction: row.clicked()

    background: Rectangle {
        radius: 6
        color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.35 : 0.18)
                            : row.hovered ? Theme.hover : "transparent"
    }
    contentItem: Row {
        leftPadding: 8
        spacing: 8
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
