import QtQuick
import QtQuick.Templates as T
import Kestro

// A horizontal slider in steps: a thin track, the part before the knob in
// the accent colour, and a round knob.
T.Slider {
    id: slider

    implicitWidth: 200
    implicitHeight: 20
    snapMode: T.Slider.SnapAlways
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    live: true

    background: Item {
        x: slider.leftPadding
        y: slider.topPadding
        width: slider.availableWidth
        height: slider.availableHeight

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 4
            radius: 2
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12)

            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Theme.accent
            }
        }
    }

    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: 16
        height: 16
        radius: 8
        color: slider.pressed ? (Theme.dark ? "#d8d8dc" : "#f0f0f2") : "#ffffff"
        border.width: 1
        border.color: Theme.dark ? Qt.rgba(0, 0, 0, 0.4) : Qt.rgba(0, 0, 0, 0.18)
    }
}
