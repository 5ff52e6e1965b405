import QtQuick
import Kestro

// One icon, named by its symbol name.
Text {
    required property string symbol
    property int size: 12
    // Off where the icon sits on an opaque control.
    property bool halo: true
    // The symbol font has one weight: Qt draws it as it is below Bold and
    // emboldens it alike from Bold up, so only those two are asked for
    // (each weight asked for is a font of its own in Qt's cache).
    property int weight: Font.Normal

    text: Symbols.glyph(symbol)
    font.family: Symbols.fontFamily
    font.pixelSize: Math.round(size * 1.25)
    font.weight: weight >= Font.Bold ? Font.Bold : Font.Normal
    color: Theme.primary
    style: halo ? Text.Outline : Text.Normal
    styleColor: Theme.halo
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
