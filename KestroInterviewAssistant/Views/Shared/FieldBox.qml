import QtQuick
import QtQuick.Templates as T
import Kestro

// A one-line text field in a rounded border, its placeholder shown while it
// is empty.
T.TextField {
    id: field

    implicitWidth: 240
    implicitHeight: 26
    leftPadding: 7
    rightPadding: 7
    topPadding: 4
    bottomPadding: 4
    verticalAlignment: TextInput.AlignVCenter
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize
    color: Theme.primary
    placeholderTextColor: Theme.tertiary
    selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
    selectedTextColor: Theme.primary
    selectByMouse: true
    Accessible.name: placeholderText

    background: Rectangle {
        radius: 5
        color: Theme.textBackground
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
                                        : Theme.separator
    }

    Text {
        x: field.leftPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height
        verticalAlignment: Text.AlignVCenter
        visible: field.length === 0 && field.preeditText.length === 0
        text: field.placeholderText
        color: field.placeholderTextColor
        font: field.font
        elide: Text.ElideRight
    }
}
