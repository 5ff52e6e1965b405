import QtQuick
import Kestro

// The dashboard window's content: the sign-in screen while nobody is signed
// in, the dashboard afterwards.
Item {
    id: root

    required property ClerkAuthService auth
    required property SettingsViewModel settings
    required property ChatsViewModel chats
    required property CompletionViewModel completion
    required property WebSocketService webSocket
    required property DashboardViewModel dashboardVM
    required property AppActions app

    Rectangle {
        anchors.fill: parent
        color: "#f5f5f7"
    }

    Text {
        objectName: "gatePlaceholder"
        anchors.centerIn: parent
        visible: !root.auth.isSignedIn
        text: "Sign in to Kestro Vettora"
        font.pixelSize: 20
        color: "#1d1d1f"
    }

    Loader {
        anchors.fill: parent
        active: root.auth.isSignedIn
        sourceComponent: DashboardView {
            dashboardVM: root.dashboardVM
            settings: root.settings
            webSocket: root.webSocket
            app: root.app
        }
    }
}
