import QtQuick
import QtQuick.Templates as T
import Kestro

// One shortcut: its title and explanation, the switch, and the key badge.
Rectangle {
    id: row

    property string action
    property string title
    property string detail
    property string key
    property bool on: true
    property bool recording: false
    signal toggledTo(bool value)
    signal badgeClicked()

    // The badges take at least this much, so that the switches line up.
    readonly property real badgeColumn: Math.max(badge.width, 140)

    objectName: "shortcutRow_" + action
    height: Math.max(texts.height, badge.height, toggle.height) + 24
    radius: Theme.boxRadius
    color: Theme.controlBackground
    border.width: Theme.dark ? 0 : 1
    border.color: Theme.groupBorder

    Column {
        id: texts
        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 24 - row.badgeColumn - toggle.width - 2 * Theme.spacingM
        spacing: Theme.spacingXXS
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.calloutSize
            font.weight: Font.Medium
            color: Theme.primary
        }
        Text {
            width: parent.width
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
        }
    }

    SwitchToggle {
        id: toggle
        objectName: "shortcutSwitch_" + row.action
        anchors.right: parent.right
        anchors.rightMargin: 12 + row.badgeColumn + Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        on: row.on
        Accessible.name: row.title
        onToggledTo: value => row.toggledTo(value)
    }

    T.AbstractButton {
        id: badge
        objectName: "shortcutBadge_" + row.action
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: row.key
        // The key text in the middle of its box, 8 points from its sides
        // and 4 from its top and bottom.
        leftPadding: 8
        rightPadding: 8
        topPadding: 4
        bottomPadding: 4
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        focusPolicy: Qt.NoFocus
        Accessible.name: row.key
        Accessible.onPressAction: badge.clicked()
        onClicked: row.badgeClicked()

        background: Rectangle {
            objectName: "shortcutBadgeBackground_" + row.action
            radius: 4
            color: row.recording ? Theme.alpha(Theme.accent, 0.2) : Theme.faint
        }
        contentItem: Text {
            text: badge.text
            textFormat: Text.PlainText
            font.family: Theme.monospaceFamily
            font.pixelSize: Theme.captionSize
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
