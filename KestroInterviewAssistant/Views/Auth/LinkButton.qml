import QtQuick
import QtQuick.Templates as T
import Kestro

// A text button drawn as a link, across the form's width.
T.AbstractButton {
    id: button

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight + 8
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    contentItem: Text {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        font.underline: button.hovered
        color: button.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
    }
}
