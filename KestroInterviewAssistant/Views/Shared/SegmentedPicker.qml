import QtQuick
import QtQuick.Templates as T
import Kestro

// A labelled row of segments of which one is chosen: the label, then the
// segments in a rounded track with the chosen one raised.
Row {
    id: picker

    property string label
    property var model: []
    property int currentIndex: -1
    // The user chose a segment; the owner writes it where it belongs.
    signal activated(int index)

    spacing: Theme.spacingS
    Accessible.role: Accessible.PageTabList
    Accessible.name: label

    Text {
        anchors.verticalCenter: parent.verticalCenter
        visible: picker.label.length > 0
        text: picker.label
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        color: Theme.primary
    }

    Rectangle {
        id: track
        implicitWidth: segments.implicitWidth + 4
        implicitHeight: 24
        width: implicitWidth
        height: implicitHeight
        radius: Theme.controlRadius
        color: Theme.faint
        border.width: 1
        border.color: Theme.fainter

        Row {
            id: segments
            x: Theme.spacingXXS
            y: Theme.spacingXXS
            height: parent.height - 4

            Repeater {
                model: picker.model
                T.AbstractButton {
                    id: segment
                    required property int index
                    required property string modelData
                    // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
                    // qmllint disable unqualified
                    readonly property bool chosen: index === picker.currentIndex

                    objectName: "segment" + modelData
                    height: parent.height
                    // As wide as the label in its chosen weight, so choosing
                    // moves nothing.
                    implicitWidth: Math.max(56, boldLabel.advanceWidth + 24)
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    checkable: false
                    readonly property int accessibleRole: Accessible.PageTab
                    Accessible.name: modelData
                    Accessible.selectable: true
                    Accessible.selected: chosen
                    Accessible.onPressAction: segment.clicked()
                    onClicked: picker.activated(index)

                    background: Rectangle {
                        radius: Theme.controlRadius - 1
                        color: segment.chosen ? Theme.segmentChosen
                                              : segment.down ? Theme.selection
                                              : segment.hovered ? Theme.hover : "transparent"
                        border.width: segment.chosen && !Theme.dark ? 1 : 0
                        border.color: Theme.knobBorder
                    }
                    TextMetrics {
                        id: boldLabel
                        text: segment.modelData
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.calloutSize
                        font.weight: Font.DemiBold
                    }
                    // A hairline to the next segment while neither is chosen.
                    Rectangle {
                        visible: segment.index < picker.model.length - 1 && !segment.chosen
                                 && segment.index + 1 !== picker.currentIndex
                        x: segment.width - 0.5
                        y: 5
                        width: 1
                        height: segment.height - 10
                        color: Theme.separator
                    }
                    // qmllint enable unqualified
                    contentItem: Text {
                        text: segment.modelData
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.calloutSize
                        font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
