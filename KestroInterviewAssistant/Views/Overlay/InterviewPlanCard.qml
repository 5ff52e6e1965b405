import QtQuick
import Kestro

// The plan's topic on show, with its position; its questions are in the
// content below.
InfoCard {
    id: card

    required property ResponsePresenter presenter

    objectName: "interviewPlanCard"

    Item {
        visible: card.presenter.hasCurrentTopic
        width: parent.width
        height: Math.max(chip.height, counter.height)
        CardChip {
            id: chip
            text: "Interview Plan"
        }
        CardCounter {
            id: counter
            objectName: "planCounter"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: card.presenter.planCounter
        }
    }
    Text {
        objectName: "planTopic"
        visible: card.presenter.hasCurrentTopic
        width: parent.width
        text: card.presenter.planTopic
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeightMode: Text.FixedHeight
        lineHeight: 22
        font.family: Theme.fontFamily
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: Theme.primary
    }
    Item {
        visible: card.presenter.hasCurrentTopic && card.presenter.planHasNavigation
        width: parent.width
        height: 28
        QuestionNavigationButton {
            objectName: "previousTopicButton"
            symbol: "chevron.left"
            enabled: !card.presenter.previousTopicDisabled
            onClicked: card.presenter.previousTopic()
        }
        QuestionNavigationButton {
            objectName: "nextTopicButton"
            anchors.right: parent.right
            symbol: "chevron.right"
            enabled: !card.presenter.nextTopicDisabled
            onClicked: card.presenter.nextTopic()
        }
    }
}
