import QtQuick
import QtQuick.Templates as T
import Kestro

// The scroll bar of a page or of the response area: a thin rounded thumb,
// shown only while there is more than fits.
T.ScrollBar {
    id: bar

    visible: size < 1.0
    minimumSize: 0.08
    implicitWidth: 10
    padding: Theme.spacingXXS
    contentItem: Rectangle {
        implicitWidth: 6
        radius: width / 2
        color: Theme.tertiary
        opacity: bar.active || bar.pressed ? 0.8 : 0.4
    }
}
