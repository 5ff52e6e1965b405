import QtQuick
import Kestro

// The three joined mode segments of a running interview.
Rectangle {
    id: chips

    required property ModeChipsPresenter presenter

    implicitWidth: segments.implicitWidth + 2 * Theme.spacingXXS
    implicitHeight: segments.implicitHeight + 2 * Theme.spacingXXS
    // Around the segments' own corners.
    radius: Theme.segmentRadius + Theme.spacingXXS
    color: Theme.alpha(Theme.textBackground, 0.5)
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Mode"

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
