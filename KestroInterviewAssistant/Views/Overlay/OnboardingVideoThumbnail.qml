import QtQuick
import Kestro

// The onboarding video's picture: two people on a call, and the video's
// progress bar. Drawn, not loaded, so it costs no image memory; its
// measures are the picture's own, on a 64-point square.
Rectangle {
    implicitWidth: 64
    implicitHeight: 64
    radius: Theme.boxRadius
    gradient: Gradient {
        GradientStop { position: 0; color: Theme.thumbnailTop }
        GradientStop { position: 1; color: Theme.thumbnailBottom }
    }
    border.width: 0.5
    border.color: Theme.thumbnailRim

    Rectangle {
        x: 7; y: 11; width: 50; height: 33
        radius: Theme.segmentRadius
        color: Theme.thumbnailScreen
    }
    // Two people, each a head and shoulders.
    Repeater {
        model: [{ "x": 22, "colour": Theme.thumbnailPerson }, { "x": 43, "colour": Theme.thumbnailOtherPerson }]
        Item {
            id: person
            required property var modelData
            Rectangle {
                x: person.modelData.x - 6; y: 19; width: 12; height: 12
                radius: 6
                color: person.modelData.colour
            }
            Rectangle {
                x: person.modelData.x - 9; y: 33; width: 18; height: 11
                radius: 6
                color: person.modelData.colour
            }
        }
    }
    Rectangle {
        x: 7; y: 50; width: 50; height: 2
        radius: 1
        color: Theme.white
        Rectangle {
            width: 22; height: 2
            radius: 1
            color: Theme.thumbnailProgress
        }
    }
}
