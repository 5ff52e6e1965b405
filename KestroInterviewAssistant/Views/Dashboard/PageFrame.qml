import QtQuick
import QtQuick.Templates as T
import Kestro

// The frame every dashboard page shares: a scrolling column with 24 points
// around it, headed by the page's title and, where it has one, its subtitle.
Flickable {
    id: frame

    property string title
    property string subtitle
    property alias spacing: column.spacing
    // Beside the header, at the trailing edge.
    property alias headerTrailing: trailing.data
    default property alias content: column.data

    clip: true
    contentWidth: width
    contentHeight: headerRow.height + column.height + 48 + column.spacing
    boundsBehavior: Flickable.StopAtBounds

    T.ScrollBar.vertical: T.ScrollBar {
        id: bar
        visible: size < 1.0
        implicitWidth: 10
        padding: 2
        contentItem: Rectangle {
            implicitWidth: 6
            radius: 3
            color: Theme.tertiary
            opacity: bar.active || bar.pressed ? 0.8 : 0.4
        }
    }

    Item {
        id: headerRow
        x: 24
        y: 24
        width: frame.width - 48
        height: Math.max(header.height, trailing.height)

        Row {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
        }
    }
    Column {
        id: header
        x: 24
        y: headerRow.y + (headerRow.height - height) / 2
        width: frame.width - 48 - (trailing.width > 0 ? trailing.width + Theme.spacingM : 0)
        spacing: 4
        Text {
            objectName: "pageTitle"
            text: frame.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title2Size
            font.weight: Font.Bold
            color: Theme.primary
        }
        Text {
            visible: frame.subtitle.length > 0
            width: parent.width
            text: frame.subtitle
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            color: Theme.secondary
        }
    }
    Column {
        id: column
        x: 24
        y: headerRow.y + headerRow.height + spacing
        width: frame.width - 48
        spacing: 20
    }
}
