import QtQuick
import Kestro

// The question of an in-panel dialog.
CardText {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.headlineSize
    font.weight: Font.DemiBold
    color: Theme.primary
}
