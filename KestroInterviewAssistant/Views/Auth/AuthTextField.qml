import QtQuick
import QtQuick.Templates as T
import Kestro

// A text field of the sign-in card: a rounded box that shows when it has
// the keyboard.
T.TextField {
    id: field

    implicitWidth: 320
    implicitHeight: contentHeight + topPadding + bottomPadding
    leftPadding: 14
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize
    color: Theme.primary
    placeholderTextColor: Theme.tertiary
    selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
    selectedTextColor: Theme.primary
    selectByMouse: true
    verticalAlignment: TextInput.AlignVCenter
    Accessible.name: placeholderText

    background: Rectangle {
        radius: 10
        color: Theme.textBackground
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
                                        : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, Theme.secondary.a * 0.25)
    }

    Text {
        x: field.leftPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: field.horizontalAlignment === TextInput.AlignHCenter ? Text.AlignHCenter : Text.AlignLeft
        visible: field.length === 0 && field.preeditText.length === 0
        text: field.placeholderText
        color: field.placeholderTextColor
        font: field.font
        elide: Text.ElideRight
    }
}
