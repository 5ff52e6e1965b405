import QtQuick
import Kestro

// Nothing to read yet.
Rectangle {
    property alias title: titleText.text
    property alias subtitle: subtitleText.text

    objectName: "emptyState"
    width: parent ? parent.width : 0
    implicitHeight: visible ? texts.implicitHeight + 28 : 0
    height: implicitHeight
    radius: 8
    color: Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b, 0.4)

    Column {
        id: texts
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 4
        CardText {
            id: titleText
            objectName: "emptyTitle"
            font.weight: Font.Medium
            color: Theme.secondary
        }
        CardText {
            id: subtitleText
            width: parent.width
            wrapMode: Text.Wrap
            font.pixelSize: Theme.calloutSize
            color: Theme.tertiary
        }
    }
}
