import QtQuick
import Kestro

// Text drawn on an overlay card. The card may be almost clear (the
// transparency setting), and nothing blurs what lies behind it, so the text
// carries a thin halo of the card's own colour to stay legible on any
// background.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize
    color: Theme.primary
    style: Text.Outline
    styleColor: Theme.halo
}
