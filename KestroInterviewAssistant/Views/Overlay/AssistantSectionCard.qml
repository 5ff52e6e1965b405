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

    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 2 * Theme.spacingM
    height: implicitHeight
    radius: Theme.boxRadius
    clip: true
    color: Theme.toneFill(tone)

    Rectangle {
        visible: card.tone !== "neutral"
        width: Theme.toneStripeWidth
        height: parent.height
        color: Theme.toneStripe(card.tone)
    }

    Column {
        id: column
        x: Theme.spacingM
        y: Theme.spacingM
        width: card.width - 2 * Theme.spacingM
        spacing: Theme.spacingS

        AssistantCardTitle {
            title: card.title
            icon: card.icon
            tone: card.tone
        }

        // Streamed: one text per paragraph, a blank line apart; only the
        // last one changes as the text grows.
        Column {
            width: parent.width
            visible: card.body !== null
            spacing: Theme.paragraphGap

            Repeater {
                model: card.body
                MarkdownText {
                    width: parent.width
                    // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
                    // qmllint disable unqualified
                    panel: card.panel
                    app: card.app
                    // qmllint enable unqualified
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
