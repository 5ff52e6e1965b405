import QtQuick
import Kestro

// Nothing to read yet.
Rectangle {
    property alias title: titleText.text
    property alias subtitle: subtitleText.text

    objectName: "emptyState"
    width: parent ? parent.width : 0
    implicitHeight: visible ? texts.implicitHeight + 2 * Theme.spacingM : 0
    height: implicitHeight
    radius: Theme.boxRadius
    color: Theme.alpha(Theme.controlBackground, 0.4)

    Column {
        id: texts
        x: Theme.spacingM
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingXS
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
