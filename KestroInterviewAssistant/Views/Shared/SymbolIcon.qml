import QtQuick
import Kestro

// One icon, named by its symbol name.
Text {
    required property string symbol
    property int size: 12
    // Off where the icon sits on an opaque control.
    property bool halo: true

    text: Symbols.glyph(symbol)
    font.family: Symbols.fontFamily
    font.pixelSize: Math.round(size * 1.25)
    color: Theme.primary
    style: halo ? Text.Outline : Text.Normal
    styleColor: Theme.halo
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
