import QtQuick
import Kestro

// One block of a streamed card, the note's or an assessment card's (a
// paragraph, or a part of a long one), as a row of the list: the first block
// carries the card's title and top edge, the last its bottom edge and the gap
// to the next card.
Item {
    id: row

    required property string html
    required property string title
    required property string icon
    required property string tone
    required property bool first
    required property bool last
    // Goes on with the paragraph of the block before: no gap between them.
    required property bool continues
    required property bool note
    required property FloatingPanel panel
    required property AppActions app

    // The space above the text: the card's padding and title, one empty line
    // after the paragraph before, or none within a paragraph.
    readonly property int topSpace: first ? Theme.spacingM + titleRow.height + Theme.spacingS
                                          : (continues ? 0 : Theme.paragraphGap)

    width: ListView.view ? ListView.view.width - 2 * Theme.spacingL : 0
    x: Theme.spacingL
    height: segment.height + (last ? Theme.spacingM : 0)

    Item {
        id: segment
        width: parent.width
        height: row.topSpace + body.height + (row.last ? Theme.spacingM : 0)
        clip: true

        // One rounded card, of which this row shows its own slice.
        Rectangle {
            y: row.first ? 0 : -Theme.boxRadius
            width: parent.width
            height: parent.height + (row.first ? 0 : Theme.boxRadius) + (row.last ? 0 : Theme.boxRadius)
            radius: Theme.boxRadius
            color: Theme.toneFill(row.tone)
        }
        Rectangle {
            visible: row.tone !== "neutral"
            y: row.first ? Theme.spacingXS : 0
            width: Theme.toneStripeWidth
            height: parent.height - (row.first ? Theme.spacingXS : 0) - (row.last ? Theme.spacingXS : 0)
            color: Theme.toneStripe(row.tone)
        }

        AssistantCardTitle {
            id: titleRow
            objectName: row.note ? "noteCardTitle" : "assessmentCardTitle"
            x: Theme.spacingM
            y: Theme.spacingM
            visible: row.first
            title: row.title
            icon: row.icon
            tone: row.tone
        }

        MarkdownText {
            id: body
            x: Theme.spacingM
            y: row.topSpace
            width: parent.width - 2 * Theme.spacingM
            html: row.html
            panel: row.panel
            app: row.app
        }
    }
}
