import QtQuick
import Kestro

// A small capsule with a label, in a card's header.
Rectangle {
    property alias text: label.text

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(Theme.separator.r, Theme.separator.g, Theme.separator.b, 0.2 / Theme.separator.a * 0.14 + 0.06)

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
