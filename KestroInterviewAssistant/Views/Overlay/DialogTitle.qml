import QtQuick
import Kestro

// The question of an in-panel dialog.
CardText {
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold
    color: Theme.primary
}
