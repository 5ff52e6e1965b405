import QtQuick
import QtQuick.Templates as T
import Kestro

// The scrolling lower part of the response area. It follows the stream to
// the bottom (when the setting asks for it) until the user scrolls up, and
// follows again once they are back at the end.
Flickable {
    id: view

    required property ResponsePresenter presenter
    required property CompletionViewModel completion
    required property FloatingPanel panel
    required property AppActions app

    // Whether the view keeps the newest text in sight.
    property bool following: true
    property bool scrollPending: false

    objectName: "responseContent"
    clip: true
    contentWidth: width
    contentHeight: column.height + 30
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick

    function scrollToEnd() {
        const end = Math.max(0, contentHeight - height)
        if (Math.abs(contentY - end) > 0.5) {
            scroll.to = end
            scroll.restart()
        }
    }

    NumberAnimation {
        id: scroll
        target: view
        property: "contentY"
        duration: 120
        easing.type: Easing.OutQuad
    }

    Connections {
        target: view.completion
        function onResponseChanged() { view.scrollPending = true }
        function onAssessmentTextChanged() { view.scrollPending = true }
    }
    onContentHeightChanged: {
        if (scrollPending && following && presenter.autoScroll)
            scrollToEnd()
        scrollPending = false
    }
    // The user takes over by scrolling; the end of the text gives it back.
    onMovementStarted: following = false
    onMovementEnded: following = atYEnd
    onContentYChanged: if (!scroll.running && (moving || bar.pressed)) following = atYEnd

    T.ScrollBar.vertical: T.ScrollBar {
        id: bar
        policy: T.ScrollBar.AsNeeded
        visible: size < 1.0
        minimumSize: 0.08
        implicitWidth: 10
        padding: 2
        contentItem: Rectangle {
            implicitWidth: 6
            radius: 3
            color: Theme.tertiary
            opacity: bar.active || bar.pressed ? 0.8 : 0.35
        }
    }

    Column {
        id: column
        x: 16
        y: 14
        width: view.width - 32
        spacing: 12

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
            leftPadding: 14
            topPadding: 14
            bottomPadding: 14
            text: "No questions for this topic."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.calloutSize
            color: Theme.tertiary
        }

        WorkingState {
            visible: view.presenter.mainBlock === "working"
            text: view.presenter.workingText
        }

        AssistantSectionCard {
            objectName: "noteCard"
            visible: view.presenter.mainBlock === "content" && view.presenter.showsNote
            title: "Note"
            icon: "sparkles"
            tone: "neutral"
            body: view.presenter.note
            panel: view.panel
            app: view.app
        }
        Repeater {
            model: view.presenter.mainBlock === "content" && view.presenter.showsAssessment ? view.presenter.assessment : null
            Item {
                id: section
                required property string title
                required property string icon
                required property string tone
                required property StreamedBody body
                width: column.width
                height: sectionCard.height
                // Stale while the candidate speaks again.
                opacity: view.presenter.assessmentStale ? 0.4 : 1
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

                AssistantSectionCard {
                    id: sectionCard
                    objectName: "assessmentCard"
                    title: section.title
                    icon: section.icon
                    tone: section.tone
                    body: section.body
                    panel: view.panel
                    app: view.app
                }
            }
        }
        StreamingIndicator {
            visible: view.presenter.streamingIndicatorVisible
        }

        EmptyState {
            visible: view.presenter.mainBlock === "empty"
            title: view.presenter.emptyTitle
            subtitle: view.presenter.emptySubtitle
        }
    }
}
