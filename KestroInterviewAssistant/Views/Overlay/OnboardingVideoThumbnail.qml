import QtQuick

// The onboarding video's picture: two people on a call, and the video's
// progress bar. Drawn, not loaded, so it costs no image memory.
Rectangle {
    implicitWidth: 64
    implicitHeight: 64
    radius: 8
    gradient: Gradient {
        GradientStop { position: 0; color: "#6366f1" }
        GradientStop { position: 1; color: "#0f172a" }
    }
    border.width: 0.5
    border.color: Qt.rgba(0, 0, 0, 0.1)

    Rectangle {
        x: 7; y: 11; width: 50; height: 33
        radius: 5
        color: Qt.rgba(1, 1, 1, 0.13)
    }
    // Two people, each a head and shoulders.
    Repeater {
        model: [{ "x": 22, "colour": "#f8fafc" }, { "x": 43, "colour": "#c7d2fe" }]
        Item {
            required property var modelData
            Rectangle {
                x: modelData.x - 6; y: 19; width: 12; height: 12
                radius: 6
                color: modelData.colour
            }
            Rectangle {
                x: modelData.x - 9; y: 33; width: 18; height: 11
                radius: 6
                color: modelData.colour
            }
        }
    }
    Rectangle {
        x: 7; y: 50; width: 50; height: 2
        radius: 1
        color: "#ffffff"
        Rectangle {
            width: 22; height: 2
            radius: 1
            color: "#a5b4fc"
        }
    }
}
