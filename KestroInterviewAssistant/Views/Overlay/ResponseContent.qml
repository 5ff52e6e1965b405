import QtQuick
import QtQuick.Templates as T
import Kestro

// The scrolling lower part of the response area. The blocks of the note and
// of the assessment's cards are the rows of a list that makes only what is on
// screen, so a long text costs no more per new piece than a short one. It follows
// the stream to the bottom (when the setting asks for it) until the user
// scrolls up, and follows again once they are back at the end.
ListView {
    id: view

    required property ResponsePresenter presenter
    required property CompletionViewModel completion
    required property FloatingPanel panel
    required property AppActions app

    // Whether the view keeps the newest text in sight.
    property bool following: true

    objectName: "responseContent"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    spacing: 0
    model: presenter.mainBlock === "content" ? presenter.cardBlocks : null

    delegate: CardBlock {
        objectName: note ? "noteBlock" : "assessmentParagraph"
        // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
        // qmllint disable unqualified
        // The assessment is stale while the candidate speaks again.
        opacity: !note && view.presenter.assessmentStale ? 0.4 : 1
        Behavior on opacity { NumberAnimation { duration: Theme.fadeAnimation; easing.type: Easing.InOutQuad } }
        panel: view.panel
        app: view.app
        // qmllint enable unqualified
    }

    // Where the content ends now; its start while it all fits.
    readonly property real endY: Math.max(originY, originY + contentHeight - height)

    function scrollToEnd() {
        if (Math.abs(contentY - endY) <= 0.5) {
            scroll.stop()
            return
        }
        scroll.to = endY
        scroll.restart()
    }

    NumberAnimation {
        id: scroll
        target: view
        property: "contentY"
        duration: Theme.quickAnimation
        easing.type: Easing.OutQuad
    }

    // While it follows, the view stays at the end as the streamed texts
    // grow (rows are made and measured a moment after the text arrives).
    Connections {
        target: view.completion
        function onResponseChanged() { view.streamedChange() }
        function onAssessmentTextChanged() { view.streamedChange() }
    }
    function streamedChange() {
        if (following && presenter.autoScroll)
            // Qt 6.4's qmllint takes Qt.callLater for a property; it is a method.
            Qt.callLater(scrollToEnd) // qmllint disable type
    }
    // The end moves while the list lays out what it shows: the cards above
    // the paragraphs move its origin as they come and go. A scroll under way
    // heads for the end as it is now, not where it was when the scroll began,
    // which may lie outside the content and leave the cards out of sight.
    onEndYChanged: if (!moving && (scroll.running || (following && presenter.autoScroll))) scrollToEnd()
    // The user takes over by scrolling; the end of the text gives it back.
    onMovementStarted: {
        scroll.stop()
        following = false
    }
    onMovementEnded: following = atYEnd
    onContentYChanged: if (!scroll.running && (moving || bar.pressed)) following = atYEnd

    T.ScrollBar.vertical: ThinScrollBar {
        id: bar
        Accessible.name: "Response"
    }

    header: Column {
        x: Theme.spacingL
        // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
        // qmllint disable unqualified
        width: view.width - 2 * Theme.spacingL
        topPadding: Theme.spacingM
        bottomPadding: 0
        spacing: Theme.spacingM

        AssistantSectionCard {
            objectName: "errorCard"
            visible: view.presenter.errorText !== null && view.presenter.errorText !== undefined
            title: "Error"
            icon: "exclamationmark.triangle.fill"
            tone: "warning"
            text: visible ? view.presenter.errorText : ""
            panel: view.panel
            app: view.app
        }
        // The plan's questions for its topic.
        AssistantSectionCard {
            objectName: "planQuestionsCard"
            visible: view.presenter.mainBlock === "plan" && view.presenter.planQuestionsText.length > 0
            title: "Questions"
            icon: "text.bubble"
            tone: "neutral"
            text: view.presenter.planQuestionsText
            panel: view.panel
            app: view.app
        }
        Text {
            objectName: "noPlanQuestions"
            visible: view.presenter.mainBlock === "plan" && view.presenter.planQuestionsText.length === 0
            width: parent.width
            leftPadding: Theme.spacingM
            topPadding: Theme.spacingM
            bottomPadding: Theme.spacingM
            text: "No questions for this topic."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.calloutSize
            color: Theme.tertiary
        }
        WorkingState {
            visible: view.presenter.mainBlock === "working"
            text: view.presenter.workingText
        }
        EmptyState {
            visible: view.presenter.mainBlock === "empty"
            title: view.presenter.emptyTitle
            subtitle: view.presenter.emptySubtitle
        }
        // qmllint enable unqualified
        // The gap to the first streamed card.
        Item {
            width: 1
            height: 0
        }
    }

    footer: Column {
        x: Theme.spacingL
        // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
        // qmllint disable unqualified
        width: view.width - 2 * Theme.spacingL
        topPadding: 0
        bottomPadding: Theme.spacingL
        StreamingIndicator {
            visible: view.presenter.streamingIndicatorVisible
        }
        // qmllint enable unqualified
    }
}
