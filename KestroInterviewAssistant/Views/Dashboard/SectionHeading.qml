import QtQuick
import Kestro

// The heading of a section of a dashboard page.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.calloutSize + 1
    font.weight: Font.Medium
    color: Theme.primary
}
