import QtQuick
import Kestro

// The frame of the interview cards: 588 points wide under the bar, with the
// content's column on a faint background.
Item {
    id: frame

    default property alias content: column.data
    property alias spacing: column.spacing

    width: 620
    implicitHeight: visible ? column.implicitHeight + 28 + 14 + 4 : 0
    height: implicitHeight

    Rectangle {
        x: 16
        y: 14
        width: parent.width - 32
        height: column.implicitHeight + 28
        radius: 8
        color: Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b, 0.4)
    }
    Column {
        id: column
        x: 30
        y: 28
        width: parent.width - 60
        spacing: 12
    }
}
