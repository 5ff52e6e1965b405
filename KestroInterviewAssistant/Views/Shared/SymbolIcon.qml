import QtQuick
import Kestro

// One icon, named by its symbol name.
Text {
    required property string symbol
    property int size: 12

    text: Symbols.glyph(symbol)
    font.family: Symbols.fontFamily
    font.pixelSize: Math.round(size * 1.25)
    color: Theme.primary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
