import QtQuick
import Kestro

// The dashboard window's content: the sign-in screen while nobody is signed
// in, the dashboard afterwards. Each sign-out builds a fresh sign-in screen.
Item {
    id: root

    required property ClerkAuthService auth
    required property SettingsViewModel settings
    required property WebSocketService webSocket
    required property DashboardViewModel dashboardVM
    required property BackendAddress backendAddress
    required property AudioCaptureService audio
    required property ShortcutService shortcuts
    required property UpdaterService updater
    required property AppActions app

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    Loader {
        anchors.fill: parent
        active: !root.auth.isSignedIn
        sourceComponent: SignInView {
            // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
            // qmllint disable unqualified
            auth: root.auth
            app: root.app
            // qmllint enable unqualified
        }
    }

    Loader {
        anchors.fill: parent
        active: root.auth.isSignedIn
        sourceComponent: DashboardView {
            // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
            // qmllint disable unqualified
            auth: root.auth
            dashboardVM: root.dashboardVM
            settings: root.settings
            webSocket: root.webSocket
            backendAddress: root.backendAddress
            audio: root.audio
            shortcuts: root.shortcuts
            updater: root.updater
            app: root.app
            // qmllint enable unqualified
        }
    }
}
