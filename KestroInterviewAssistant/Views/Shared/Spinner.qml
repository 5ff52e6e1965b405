import QtQuick
import QtQuick.Window
import Kestro

// The small indeterminate progress circle. It turns only while it is shown.
Item {
    id: spinner

    property color color: Theme.secondary
    property int diameter: 12
    // What it waits for, as a screen reader says it ("Working" when the
    // owner does not say).
    property string label

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.ProgressBar
    Accessible.name: label.length > 0 ? label : "Working"

    Repeater {
        model: 8
        Rectangle {
            required property int index
            // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
            // qmllint disable unqualified
            x: spinner.width / 2 - width / 2 + Math.sin(index / 8 * 2 * Math.PI) * spinner.diameter * 0.34
            y: spinner.height / 2 - height / 2 - Math.cos(index / 8 * 2 * Math.PI) * spinner.diameter * 0.34
            width: Math.max(2, spinner.diameter / 6)
            height: width
            radius: width / 2
            color: spinner.color
            opacity: 0.25 + 0.75 * ((index + 8 - frame.value) % 8) / 7
            // qmllint enable unqualified
        }
    }

    QtObject {
        id: frame
        property int value: 0
    }

    Timer {
        interval: 90
        repeat: true
        running: spinner.visible && spinner.opacity > 0 && spinner.Window.window !== null && spinner.Window.window.visible
        onTriggered: frame.value = (frame.value + 1) % 8
    }
}
