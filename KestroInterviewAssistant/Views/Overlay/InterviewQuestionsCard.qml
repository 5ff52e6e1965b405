import QtQuick
import Kestro

// The follow-up question on show, with its topic, reason and position.
InfoCard {
    id: card

    required property ResponsePresenter presenter
    required property FloatingPanel panel

    objectName: "interviewQuestionsCard"

    Item {
        visible: card.presenter.hasCurrentQuestion
        width: parent.width
        height: Math.max(chip.height, counter.height)
        CardChip {
            id: chip
            objectName: "questionTopic"
            text: card.presenter.questionTopic
        }
        CardCounter {
            id: counter
            objectName: "questionCounter"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: card.presenter.questionCounter
        }
    }
    Text {
        objectName: "questionText"
        visible: card.presenter.hasCurrentQuestion
        width: parent.width
        text: card.presenter.questionHtml
        textFormat: Text.RichText
        wrapMode: Text.Wrap
        lineHeightMode: Text.FixedHeight
        lineHeight: 22
        font.family: Theme.fontFamily
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: Theme.primary
    }
    Text {
        objectName: "questionJustification"
        visible: card.presenter.hasCurrentQuestion && text.length > 0
        width: parent.width
        text: card.presenter.questionJustification
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.calloutSize
        color: Theme.tertiary
    }
    Item {
        visible: card.presenter.hasCurrentQuestion
        width: parent.width
        height: 28
        QuestionNavigationButton {
            objectName: "previousQuestionButton"
            symbol: "chevron.left"
            enabled: !card.presenter.previousQuestionDisabled
            onClicked: card.presenter.previousQuestion()
        }
        QuestionNavigationButton {
            objectName: "nextQuestionButton"
            anchors.right: parent.right
            symbol: "chevron.right"
            enabled: !card.presenter.nextQuestionDisabled
            onClicked: card.presenter.nextQuestion()
        }
    }
}
