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

    CompletionInputPresenter {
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
        color: Theme.alpha(Theme.textBackground, 0.6)
        border.width: 1
        border.color: presenter.showError ? Theme.alpha(Theme.red, 0.3) : Theme.alpha(Theme.separator, 0.15)

        Row {
            anchors.fill: parent
            anchors.leftMargin: Theme.barSpacing
            anchors.rightMargin: Theme.barSpacing
            spacing: Theme.spacingS

            SymbolIcon {
                id: errorMark
                objectName: "interviewIdError"
                anchors.verticalCenter: parent.verticalCenter
                visible: presenter.showError
                symbol: "exclamationmark.circle.fill"
                size: Theme.calloutSize
                color: Theme.alpha(Theme.red, 0.6)
            }

            T.TextField {
                id: field
                objectName: "interviewIdInput"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (presenter.showError ? errorMark.width + parent.spacing : 0)
                height: parent.height
                verticalAlignment: TextInput.AlignVCenter
                padding: 0
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.bodySize
                color: Theme.primary
                placeholderText: "Interview ID"
                placeholderTextColor: Theme.tertiary
                selectionColor: Theme.textSelection
                selectedTextColor: Theme.primary
                selectByMouse: true
                text: view.interview.interviewId
                Accessible.name: "Interview ID"
                onTextEdited: view.interview.interviewId = text
                onAccepted: presenter.submit()
                // A press asks for the keyboard, and so does the focus put
                // here by a screen reader while the panel has none (the
                // panel's items lose the active focus with the keyboard);
                // losing it (the user went back to the call, or pressed
                // Escape) hands it back, and the next focus asks again.
                onActiveFocusChanged: {
                    if (!activeFocus) {
                        view.panel.acceptKeyboard(false)
                        focus = false
                    }
                }
                onFocusChanged: if (focus && !view.panel.active) view.panel.acceptKeyboard(true)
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
        spacing: Theme.spacingXS

        Item {
            id: statusMark
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.calloutSize
            height: width

            Spinner {
                anchors.centerIn: parent
                visible: presenter.isProcessing
                diameter: parent.width
                label: presenter.statusText
            }
            Rectangle {
                anchors.centerIn: parent
                visible: !presenter.isProcessing
                width: parent.width / 2
                height: width
                radius: width / 2
                color: Theme.tone(presenter.statusDotColor)
            }
        }

        CardText {
            objectName: "interviewStatusText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - statusMark.width - parent.spacing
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
