import QtQuick
import Kestro

// One paragraph of an assessment card, as a row of the list: the first
// paragraph carries the card's title and top edge, the last its bottom edge
// and the gap to the next card.
Item {
    id: row

    required property string html
    required property string title
    required property string icon
    required property string tone
    required property bool first
    required property bool last
    required property FloatingPanel panel
    required property AppActions app

    readonly property color toneColour: tone === "positive" ? Theme.green : tone === "warning" ? Theme.orange : Theme.secondary
    readonly property int topSpace: first ? 12 + titleRow.height + 6 : 18

    width: ListView.view ? ListView.view.width - 32 : 0
    x: 16
    height: segment.height + (last ? 12 : 0)

    Item {
        id: segment
        width: parent.width
        height: row.topSpace + body.height + (row.last ? 12 : 0)
        clip: true

        // One rounded card, of which this row shows its own slice.
        Rectangle {
            y: row.first ? 0 : -10
            width: parent.width
            height: parent.height + (row.first ? 0 : 10) + (row.last ? 0 : 10)
            radius: 8
            color: row.tone === "neutral"
                   ? Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b, 0.5)
                   : Qt.rgba(row.toneColour.r, row.toneColour.g, row.toneColour.b, 0.06)
        }
        Rectangle {
            visible: row.tone !== "neutral"
            y: row.first ? 4 : 0
            width: 3
            height: parent.height - (row.first ? 4 : 0) - (row.last ? 4 : 0)
            color: Qt.rgba(row.toneColour.r, row.toneColour.g, row.toneColour.b, 0.6)
        }

        Row {
            id: titleRow
            x: 12
            y: 12
            visible: row.first
            spacing: 5
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: row.icon
                size: 10
                halo: false
                font.weight: Font.DemiBold
                color: row.toneColour
            }
            Text {
                objectName: "assessmentCardTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
                color: row.toneColour
            }
        }

        MarkdownText {
            id: body
            x: 12
            y: row.topSpace
            width: parent.width - 24
            html: row.html
            panel: row.panel
            app: row.app
        }
    }
}
