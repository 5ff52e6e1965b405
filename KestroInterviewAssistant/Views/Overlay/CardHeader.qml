import QtQuick
import Kestro

// The header of an interview card: a capsule with its label on the left, the
// position ("Question 2 of 5") on the right.
Item {
    property alias chipText: chip.text
    property alias chipName: chip.objectName
    property alias counterText: counter.text
    property alias counterName: counter.objectName

    width: parent ? parent.width : 0
    height: Math.max(chip.height, counter.height)

    CardChip {
        id: chip
    }
    CardCounter {
        id: counter
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
    }
}
