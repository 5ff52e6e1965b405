import QtQuick
import QtQuick.Templates as T
import Kestro

// The interview identifier field while no interview runs; the status line
// while one does.
Item {
    id: view

    required property InterviewViewModel interview
    required property CompletionViewModel completion
    required property OverlayViewModel overlay
    // The panel takes the keyboard only while the field wants it, so the
    // video call keeps its keys otherwise.
    required property FloatingPanel panel

    implicitHeight: 30

    InterviewFieldPresenter {
        id: presenter
        interview: view.interview
        completion: view.completion
        overlay: view.overlay
        onFocusRequested: {
            view.panel.acceptKeyboard(true)
            field.forceActiveFocus()
        }
    }

    Rectangle {
        id: fieldBox
        objectName: "interviewIdField"
        anchors.fill: parent
        visible: presenter.showsField
        radius: Theme.controlRadius
        color: Qt.rgba(Theme.textBackground.r, Theme.textBackground.g, Theme.textBackground.b, 0.6)
        border.width: 1
        border.color: presenter.showError ? Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.3)
                                          : Qt.rgba(Theme.separator.r, Theme.separator.g, Theme.separator.b, 0.15)

        Row {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 8

            SymbolIcon {
                objectName: "interviewIdError"
                anchors.verticalCenter: parent.verticalCenter
                visible: presenter.showError
                symbol: "exclamationmark.circle.fill"
                size: 12
                color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.6)
            }

            T.TextField {
                id: field
                objectName: "interviewIdInput"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (presenter.showError ? 20 : 0)
                height: parent.height
                verticalAlignment: TextInput.AlignVCenter
                padding: 0
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.bodySize
                color: Theme.primary
                placeholderText: "Interview ID"
                placeholderTextColor: Theme.tertiary
                selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                selectedTextColor: Theme.primary
                selectByMouse: true
                text: view.interview.interviewId
                Accessible.name: "Interview ID"
                onTextEdited: view.interview.interviewId = text
                onAccepted: presenter.submit()
                // A press asks for the keyboard; losing it (the user went
                // back to the call, or pressed Escape) hands it back.
                onActiveFocusChanged: if (!activeFocus) view.panel.acceptKeyboard(false)
                Keys.onEscapePressed: {
                    field.focus = false
                    view.panel.acceptKeyboard(false)
                }

                TapHandler {
                    onPressedChanged: if (pressed) view.panel.acceptKeyboard(true)
                }

                CardText {
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: field.length === 0 && field.preeditText.length === 0
                    text: field.placeholderText
                    color: field.placeholderTextColor
                    font: field.font
                    elide: Text.ElideRight
                }
            }
        }

        HoverToolTip {
            text: presenter.toolTip
        }
    }

    Row {
        objectName: "interviewStatusLine"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        width: parent.width
        visible: !presenter.showsField
        spacing: 6

        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12

            Spinner {
                anchors.centerIn: parent
                visible: presenter.isProcessing
                diameter: 12
            }
            Rectangle {
                anchors.centerIn: parent
                visible: !presenter.isProcessing
                width: 6
                height: 6
                radius: 3
                color: presenter.statusDotColor === "green" ? Theme.green
                     : presenter.statusDotColor === "orange" ? Theme.orange : Theme.yellow
            }
        }

        CardText {
            objectName: "interviewStatusText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 18
            text: presenter.statusText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.calloutSize
            font.weight: Font.Medium
            color: Theme.secondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
