import QtQuick
import Kestro

PageFrame {
    id: page

    required property WebSocketService webSocket
    required property AppActions app

    objectName: "connectionPage"
    title: "Connection"

    UpdateCardView {
        width: parent.width
        updater: page.app.updaterService
    }
}
