import QtQuick
import QtQuick.Templates as T
import Kestro

// A labelled pop-up menu: the label, then a button that shows the chosen
// entry and opens the list of entries. It shows `currentIndex` as its owner
// gives it (-1 shows no entry) and reports what the user picks.
// The keyboard: on the button, Space, Return or an arrow opens the menu; in
// the menu the arrows walk the entries (each takes the keyboard focus, so
// that a screen reader says it), Return or Space chooses one and Escape
// closes it, the focus back on the button. The menu closes when its window
// loses the focus.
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
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: picker.label
        Accessible.description: currentIndex >= 0 ? displayText : ""
        leftPadding: 9
        rightPadding: 26
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        onActivated: index => {
            picker.activated(index)
            // The owner decides what is chosen.
            currentIndex = Qt.binding(() => picker.currentIndex)
        }
        // Opens the menu where the combo box of Qt would choose the next
        // entry without showing it.
        Keys.onPressed: event => {
            if (!popup.visible && [Qt.Key_Up, Qt.Key_Down, Qt.Key_Return, Qt.Key_Enter].includes(event.key)) {
                popup.open()
                event.accepted = true
            }
        }
        // A menu left open would stay behind the bar once the window is
        // left.
        readonly property bool windowActive: Window.active
        onWindowActiveChanged: if (!windowActive) popup.close()

        function choose(index) {
            popup.close()
            if (index >= 0 && index < picker.model.length)
                activated(index)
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
            text: modelData
            // The walked entry has the keyboard; the chosen one is selected.
            highlighted: ListView.isCurrentItem
            focus: ListView.isCurrentItem
            readonly property int accessibleRole: Accessible.ListItem
            Accessible.name: modelData
            Accessible.selectable: true
            // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
            // qmllint disable unqualified
            Accessible.selected: index === box.currentIndex
            Accessible.onPressAction: box.choose(index)
            onHoveredChanged: if (hovered && ListView.view) ListView.view.currentIndex = index
            background: Rectangle {
                radius: 4
                color: entry.highlighted ? Theme.accent : "transparent"
            }
            contentItem: Text {
                text: entry.text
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
                weight: Font.Bold
                color: entry.highlighted ? Theme.white : Theme.primary
            }
            // qmllint enable unqualified
        }

        popup: T.Popup {
            y: box.height + 2
            width: box.width
            implicitHeight: Math.min(implicitContentHeight + topPadding + bottomPadding, 280)
            padding: 5
            // While it is open the keys walk its entries.
            focus: true
            onOpened: {
                const list = contentItem as ListView
                list.currentIndex = Math.max(0, box.currentIndex)
                list.positionViewAtIndex(list.currentIndex, ListView.Contain)
                list.forceActiveFocus()
            }
            onClosed: if (box.windowActive) box.forceActiveFocus()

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
                focus: true
                implicitHeight: contentHeight
                // Qt 6.4's qmllint finds no QML type for delegateModel's (QQmlInstanceModel); it is there at run time.
                model: box.popup.visible ? box.delegateModel : null // qmllint disable type
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                Accessible.role: Accessible.List
                Accessible.name: picker.label
                // The menu around the list is named the same (the popup
                // itself takes no Accessible properties).
                Component.onCompleted: if (parent) parent.Accessible.name = picker.label
                Keys.onReturnPressed: box.choose(currentIndex)
                Keys.onEnterPressed: box.choose(currentIndex)
                Keys.onSpacePressed: box.choose(currentIndex)
                Keys.onEscapePressed: box.popup.close()
            }
        }
    }
}
