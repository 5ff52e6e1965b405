import QtQuick
import Kestro

// A small capsule with a label, in a card's header.
Rectangle {
    property alias text: label.text

    implicitWidth: label.implicitWidth + 2 * Theme.spacingS
    implicitHeight: label.implicitHeight + 2 * Theme.spacingXS
    radius: height / 2
    color: Theme.chipFill

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        font.weight: Font.Medium
        color: Theme.secondary
    }
}
