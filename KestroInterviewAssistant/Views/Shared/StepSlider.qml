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
            radius: height / 2
            color: Theme.track

            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: height / 2
                color: Theme.accent
            }
        }
    }

    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: 16
        height: 16
        radius: width / 2
        color: slider.pressed ? Theme.knobPressed : Theme.white
        border.width: 1
        border.color: Theme.sliderKnobBorder
    }
}
