import QtQuick
import QtQuick.Window
import Kestro

// The connection icon: present only while the backend link has had a
// problem for two seconds; its popover names the problem and offers what to
// do. The popover is a window of its own, so that it can reach past the bar.
Item {
    id: view

    required property WebSocketService webSocket
    required property SettingsViewModel settings
    required property AppActions app

    implicitWidth: presenter.showIcon ? 28 : 0
    implicitHeight: 28
    visible: presenter.showIcon || fade.running

    WsStatusPresenter {
        id: presenter
        webSocket: view.webSocket
        settings: view.settings
        app: view.app
    }

    IconButton {
        id: icon
        objectName: "wsStatusButton"
        anchors.centerIn: parent
        side: 28
        opacity: presenter.showIcon ? 1 : 0
        symbol: presenter.statusIcon
        symbolSize: Theme.calloutSize
        symbolWeight: Font.DemiBold
        symbolColor: Theme.tone(presenter.statusColor)
        toolTip: presenter.statusText
        onClicked: presenter.togglePopover()

        Behavior on opacity { NumberAnimation { id: fade; duration: Theme.fadeAnimation; easing.type: Easing.InOutQuad } }
    }

    Window {
        id: popover
        objectName: "wsStatusPopover"
        flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.NoDropShadowWindowHint
        color: "transparent"
        title: presenter.statusText
        visible: presenter.popoverOpen && presenter.showIcon
        width: card.width
        height: card.height
        onVisibleChanged: {
            if (visible) {
                const origin = icon.mapToGlobal(0, 0)
                x = Math.round(origin.x + icon.width / 2 - width / 2)
                y = Math.round(origin.y + icon.height + Theme.spacingXS)
                requestActivate()
            }
        }
        // A click anywhere else closes it.
        onActiveChanged: if (!active && visible) presenter.popoverOpen = false

        Rectangle {
            id: card
            width: Math.max(220, content.implicitWidth + 2 * Theme.spacingM)
            height: content.implicitHeight + 2 * Theme.spacingM
            radius: Theme.cardRadius
            color: Theme.material
            border.width: 1
            border.color: Theme.materialBorder

            Column {
                id: content
                x: Theme.spacingM
                y: Theme.spacingM
                width: Math.max(card.width - 2 * Theme.spacingM, implicitWidth)
                spacing: Theme.spacingM

                Row {
                    spacing: Theme.spacingXS
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: width / 2
                        color: Theme.tone(presenter.statusColor)
                    }
                    Text {
                        objectName: "wsStatusTitle"
                        text: presenter.statusText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.bodySize
                        font.weight: Font.Medium
                        color: Theme.primary
                    }
                }
                Text {
                    objectName: "wsStatusMessage"
                    width: 260
                    text: presenter.statusMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.calloutSize
                    color: Theme.secondary
                }
                BorderedButton {
                    objectName: "wsStatusAction"
                    prominent: true
                    text: presenter.actionTitle
                    onClicked: presenter.performAction()
                }
            }
        }
    }
}
