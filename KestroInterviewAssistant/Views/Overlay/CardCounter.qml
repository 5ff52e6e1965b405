import QtQuick
import Kestro

// "Question 2 of 5" in a card's header.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.captionSize
    font.weight: Font.Medium
    color: Theme.tertiary
}
