import QtQuick
import Kestro

// The card of an assistant text that does not stream (the error, the plan's
// questions): a title row over the text, tinted by its tone ("neutral",
// "positive" or "warning"). Streamed texts are rows of the content's list
// (CardBlock).
Rectangle {
    id: card

    required property string title
    required property string icon
    required property string tone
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

        MarkdownText {
            width: parent.width
            html: Markdown.html(card.text)
            panel: card.panel
            app: card.app
        }
    }
}
