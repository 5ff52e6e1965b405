import QtQuick
import Kestro

// The plan's topic on show, with its position; its questions are in the
// content below.
InfoCard {
    id: card

    required property ResponsePresenter presenter

    objectName: "interviewPlanCard"

    CardHeader {
        visible: card.presenter.hasCurrentTopic
        chipText: "Interview Plan"
        counterName: "planCounter"
        counterText: card.presenter.planCounter
    }
    CardTopic {
        objectName: "planTopic"
        visible: card.presenter.hasCurrentTopic
        text: card.presenter.planTopic
        textFormat: Text.PlainText
    }
    CardNavigation {
        visible: card.presenter.hasCurrentTopic && card.presenter.planHasNavigation
        previousName: "previousTopicButton"
        nextName: "nextTopicButton"
        previousDisabled: card.presenter.previousTopicDisabled
        nextDisabled: card.presenter.nextTopicDisabled
        onPreviousClicked: card.presenter.previousTopic()
        onNextClicked: card.presenter.nextTopic()
    }
}
