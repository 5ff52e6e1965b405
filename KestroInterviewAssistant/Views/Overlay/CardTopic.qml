import QtQuick
import Kestro

// The question or plan topic on an interview card.
Text {
    width: parent ? parent.width : 0
    wrapMode: Text.Wrap
    lineHeightMode: Text.FixedHeight
    lineHeight: Theme.questionLineHeight
    font.family: Theme.fontFamily
    font.pixelSize: Theme.questionSize
    font.weight: Font.DemiBold
    color: Theme.primary
}
