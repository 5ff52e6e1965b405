import QtQuick
import Kestro

// The explaining line under a dialog's question.
CardText {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.calloutSize
    color: Theme.secondary
}
