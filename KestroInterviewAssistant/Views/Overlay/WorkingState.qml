import QtQuick
import Kestro

// The assistant is working and has nothing to show yet.
Item {
    id: working

    property alias text: label.text

    objectName: "workingState"
    width: parent ? parent.width : 0
    implicitHeight: visible ? 44 : 0
    height: implicitHeight

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingS
        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            diameter: 16
            label: working.text
        }
        CardText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            color: Theme.secondary
        }
    }
}
