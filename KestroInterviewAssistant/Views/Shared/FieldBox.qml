import QtQuick
import QtQuick.Templates as T
import Kestro

// A one-line text field in a rounded border, its placeholder shown while it
// is empty; the border shows when it has the keyboard.
T.TextField {
    id: field

    property int radius: Theme.segmentRadius
    // The border while the field does not have the keyboard.
    property color rim: Theme.separator

    implicitWidth: 240
    implicitHeight: 26
    leftPadding: 7
    rightPadding: 7
    topPadding: Theme.spacingXS
    bottomPadding: Theme.spacingXS
    verticalAlignment: TextInput.AlignVCenter
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize
    color: Theme.primary
    placeholderTextColor: Theme.tertiary
    selectionColor: Theme.textSelection
    selectedTextColor: Theme.primary
    selectByMouse: true
    Accessible.name: placeholderText

    background: Rectangle {
        radius: field.radius
        color: Theme.textBackground
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.focusRim : field.rim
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
