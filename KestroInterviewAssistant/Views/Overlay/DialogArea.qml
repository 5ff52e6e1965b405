import QtQuick
import Kestro

// The in-panel questions: "Pause or finish?" and "Quit application?", on a
// second card directly below the bar, as wide as it.
Item {
    id: area

    required property OverlayBarPresenter presenter
    required property real transparency

    implicitHeight: 200
    height: implicitHeight

    CardBackground {
        anchors.fill: parent
        transparency: area.transparency
    }

    Column {
        objectName: "stopDialog"
        anchors.centerIn: parent
        visible: area.presenter.stopDialogShown
        spacing: Theme.spacingM

        DialogTitle {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Pause or finish?"
        }
        DialogLine {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Pause keeps the session ready. Finish ends it."
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingS
            BorderedButton {
                objectName: "stopCancelButton"
                text: "Cancel"
                onClicked: area.presenter.cancelStop()
            }
            BorderedButton {
                objectName: "stopPauseButton"
                text: "Pause"
                onClicked: area.presenter.pauseInterview()
            }
            BorderedButton {
                objectName: "stopFinishButton"
                text: "Finish"
                labelColor: Theme.red
                onClicked: area.presenter.finishInterview()
            }
        }
    }

    Column {
        objectName: "closeDialog"
        anchors.centerIn: parent
        visible: !area.presenter.stopDialogShown && area.presenter.showCloseConfirm
        spacing: Theme.spacingM

        DialogTitle {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quit application?"
        }
        DialogLine {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: area.presenter.interviewActive
            text: "The active interview will be stopped."
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingS
            BorderedButton {
                objectName: "quitCancelButton"
                text: "Cancel"
                onClicked: area.presenter.cancelQuit()
            }
            BorderedButton {
                objectName: "quitButton"
                text: "Quit"
                labelColor: Theme.red
                onClicked: area.presenter.confirmQuit()
            }
        }
    }
}
