import QtQuick
import Kestro

// The three joined mode segments of a running interview.
Rectangle {
    id: chips

    required property ModeChipsPresenter presenter

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 7
    color: Qt.rgba(Theme.textBackground.r, Theme.textBackground.g, Theme.textBackground.b, 0.5)

    Row {
        id: segments
        anchors.centerIn: parent

        ModeSegment {
            objectName: "transcriptSegment"
            text: "Transcript"
            active: chips.presenter.transcriptActive
            onClicked: chips.presenter.selectTranscript()
        }
        ModeSegment {
            objectName: "assessmentSegment"
            text: "Assessment"
            active: chips.presenter.assessmentActive
            enabled: !chips.presenter.assessmentDisabled
            onClicked: chips.presenter.selectAssessment()
        }
        ModeSegment {
            objectName: "englishSegment"
            text: "English"
            active: chips.presenter.englishActive
            onClicked: chips.presenter.selectEnglish()
        }
    }
}
