import QtQuick
import Kestro

// The frame of the interview cards: under the bar with the response area's
// margin at either side, the content's column on a faint background.
Item {
    id: frame

    default property alias content: column.data
    property alias spacing: column.spacing

    width: parent ? parent.width : 0
    implicitHeight: visible ? background.y + background.height + Theme.spacingXS : 0
    height: implicitHeight

    Rectangle {
        id: background
        x: Theme.spacingL
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingL
        height: column.implicitHeight + 2 * Theme.spacingM
        radius: Theme.boxRadius
        color: Theme.alpha(Theme.controlBackground, 0.4)
    }
    Column {
        id: column
        x: background.x + Theme.spacingM
        y: background.y + Theme.spacingM
        width: background.width - 2 * Theme.spacingM
        spacing: Theme.spacingM
    }
}
