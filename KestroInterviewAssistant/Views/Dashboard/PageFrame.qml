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
    contentHeight: headerRow.height + column.height + 2 * Theme.spacingXL + column.spacing
    boundsBehavior: Flickable.StopAtBounds

    T.ScrollBar.vertical: ThinScrollBar {
        Accessible.name: frame.title
    }

    Item {
        id: headerRow
        x: Theme.spacingXL
        y: Theme.spacingXL
        width: frame.width - 2 * Theme.spacingXL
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
        x: Theme.spacingXL
        y: headerRow.y + (headerRow.height - height) / 2
        width: frame.width - 2 * Theme.spacingXL - (trailing.width > 0 ? trailing.width + Theme.spacingM : 0)
        spacing: Theme.spacingXS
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
        x: Theme.spacingXL
        y: headerRow.y + headerRow.height + spacing
        width: frame.width - 2 * Theme.spacingXL
        spacing: 20
    }
}
