import QtQuick
import Kestro

// The explaining line under a dialog's question.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.calloutSize
    color: Theme.secondary
}
