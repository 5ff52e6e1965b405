import QtQuick
import Kestro

// The follow-up question on show, with its topic, reason and position.
InfoCard {
    id: card

    required property ResponsePresenter presenter

    objectName: "interviewQuestionsCard"

    CardHeader {
        visible: card.presenter.hasCurrentQuestion
        chipName: "questionTopic"
        chipText: card.presenter.questionTopic
        counterName: "questionCounter"
        counterText: card.presenter.questionCounter
    }
    CardTopic {
        objectName: "questionText"
        visible: card.presenter.hasCurrentQuestion
        text: card.presenter.questionHtml
        textFormat: Text.RichText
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
    CardNavigation {
        visible: card.presenter.hasCurrentQuestion
        previousName: "previousQuestionButton"
        nextName: "nextQuestionButton"
        previousDisabled: card.presenter.previousQuestionDisabled
        nextDisabled: card.presenter.nextQuestionDisabled
        onPreviousClicked: card.presenter.previousQuestion()
        onNextClicked: card.presenter.nextQuestion()
    }
}
