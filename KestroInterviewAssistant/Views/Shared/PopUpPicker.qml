import QtQuick
import QtQuick.Templates as T
import Kestro

// A labelled pop-up menu: the label, then a button that shows the chosen
// entry and opens the list of entries. It shows `currentIndex` as its owner
// gives it (-1 shows no entry) and reports what the user picks.
Row {
    id: picker

    property string label
    property var model: []
    property int currentIndex: -1
    // At least this wide, so that pickers one under the other line up.
    property real labelWidth: 0
    property alias popupOpen: box.popup.visible
    signal activated(int index)

    spacing: Theme.spacingS
    Accessible.role: Accessible.ComboBox
    Accessible.name: label

    Text {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(implicitWidth, picker.labelWidth)
        text: picker.label
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        color: Theme.primary
    }

    T.ComboBox {
        id: box
        objectName: picker.objectName.length > 0 ? picker.objectName + "Box" : ""
        width: Math.max(220, Math.min(360, implicitContentWidthGuess + 48))
        implicitHeight: 24
        model: picker.model
        currentIndex: picker.currentIndex
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        leftPadding: 9
        rightPadding: 26
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        onActivated: index => {
            picker.activated(index)
            // The owner decides what is chosen.
            currentIndex = Qt.binding(() => picker.currentIndex)
        }

        readonly property real implicitContentWidthGuess: {
            let widest = 0
            for (let i = 0; i < picker.model.length; ++i)
                widest = Math.max(widest, metrics.advanceWidth(picker.model[i]))
            return widest
        }
        FontMetrics {
            id: metrics
            font: box.font
        }

        background: Rectangle {
            radius: Theme.controlRadius
            color: box.down || box.popup.visible ? Theme.selection : Theme.controlBackground
            border.width: 1
            border.color: Theme.separator
        }
        contentItem: Text {
            text: box.currentIndex >= 0 ? box.displayText : ""
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            font: box.font
            color: Theme.primary
        }
        indicator: SymbolIcon {
            x: box.width - width - 7
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.up.chevron.down"
            size: 13
            halo: false
            color: Theme.secondary
        }

        delegate: T.ItemDelegate {
            id: entry
            required property int index
            required property string modelData
            objectName: "entry" + index
            width: ListView.view ? ListView.view.width : 0
            implicitHeight: 24
            leftPadding: 26
            rightPadding: 10
            hoverEnabled: true
            // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
            // qmllint disable unqualified
            highlighted: box.highlightedIndex === index
            background: Rectangle {
                radius: 4
                color: entry.highlighted ? Theme.accent : "transparent"
            }
            contentItem: Text {
                text: entry.modelData
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                font: box.font
                color: entry.highlighted ? Theme.white : Theme.primary
            }
            SymbolIcon {
                x: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                visible: entry.index === box.currentIndex
                symbol: "checkmark"
                size: 12
                halo: false
                font.weight: Font.Bold
                color: entry.highlighted ? Theme.white : Theme.primary
            }
            // qmllint enable unqualified
        }

        popup: T.Popup {
            y: box.height + 2
            width: box.width
            implicitHeight: Math.min(implicitContentHeight + topPadding + bottomPadding, 280)
            padding: 5

            background: Rectangle {
                radius: Theme.controlRadius + 2
                color: Theme.popupBackground
                border.width: 1
                border.color: Theme.separator
                Rectangle {
                    z: -1
                    anchors.fill: parent
                    anchors.topMargin: Theme.spacingXXS
                    anchors.bottomMargin: -3
                    radius: parent.radius
                    color: Theme.popupShadow
                }
            }
            contentItem: ListView {
                clip: true
                implicitHeight: contentHeight
                // Qt 6.4's qmllint finds no QML type for delegateModel's (QQmlInstanceModel); it is there at run time.
                model: box.popup.visible ? box.delegateModel : null // qmllint disable type
                currentIndex: box.highlightedIndex
                boundsBehavior: Flickable.StopAtBounds
            }
        }
    }
}
