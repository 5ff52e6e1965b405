import QtQuick
import Kestro

// The card of every assistant text: a title row over the body, tinted by its
// tone ("neutral", "positive" or "warning"). The body is either a streamed
// body (paragraphs) or one fixed text.
Rectangle {
    id: card

    required property string title
    required property string icon
    required property string tone
    property StreamedBody body: null
    property string text
    required property FloatingPanel panel
    required property AppActions app

    readonly property color toneColour: tone === "positive" ? Theme.green : tone === "warning" ? Theme.orange : Theme.secondary

    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 24
    height: implicitHeight
    radius: 8
    clip: true
    color: tone === "neutral" ? Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b, 0.5)
                              : Qt.rgba(toneColour.r, toneColour.g, toneColour.b, 0.06)

    Rectangle {
        visible: card.tone !== "neutral"
        width: 3
        height: parent.height
        color: Qt.rgba(card.toneColour.r, card.toneColour.g, card.toneColour.b, 0.6)
    }

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 6

        Row {
            spacing: 5
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: card.icon
                size: 10
                halo: false
                font.weight: Font.DemiBold
                color: card.toneColour
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: card.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
                color: card.toneColour
            }
        }

        // Streamed: one text per paragraph, a blank line apart; only the
        // last one changes as the text grows.
        Column {
            width: parent.width
            visible: card.body !== null
            // One empty line between paragraphs.
            spacing: 18

            Repeater {
                model: card.body
                MarkdownText {
                    width: parent.width
                    panel: card.panel
                    app: card.app
                }
            }
        }

        MarkdownText {
            width: parent.width
            visible: card.body === null
            html: card.body === null ? Markdown.html(card.text) : ""
            panel: card.panel
            app: card.app
        }
    }
}
