import QtQuick
import Kestro

PageFrame {
    required property WebSocketService webSocket
    required property AppActions app

    title: "Connection"
    subtitle: ""
}
