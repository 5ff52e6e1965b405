import QtQuick
import Kestro

// The signed-in dashboard: the page list in a sidebar, and the selected page
// beside it. Choosing another page builds it afresh; the choice itself lives
// in the dashboard view model, so it outlasts the window and the sign-in.
Item {
    id: root

    required property ClerkAuthService auth
    required property DashboardViewModel dashboardVM
    required property SettingsViewModel settings
    required property WebSocketService webSocket
    required property BackendAddress backendAddress
    required property AudioCaptureService audio
    required property ShortcutService shortcuts
    required property UpdaterService updater
    required property AppActions app

    objectName: "dashboardView"

    Sidebar {
        id: sidebar
        width: Math.max(180, Math.min(200, root.width * 0.3))
        height: parent.height
        dashboardVM: root.dashboardVM
        app: root.app
    }

    Rectangle {
        anchors.left: sidebar.right
        width: 1
        height: parent.height
        color: Theme.separator
    }

    Loader {
        id: detail
        objectName: "dashboardDetail"
        anchors.left: sidebar.right
        anchors.leftMargin: 1
        anchors.right: parent.right
        height: parent.height
        sourceComponent: {
            switch (root.dashboardVM.selectedPageTitle) {
            case "Account":
                return accountPage
            case "Settings":
                return settingsPage
            case "Audio":
                return audioPage
            case "Shortcuts":
                return shortcutsPage
            default:
                return connectionPage
            }
        }
    }

    Component {
        id: connectionPage
        KestroSetupView {
            // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
            // qmllint disable unqualified
            webSocket: root.webSocket
            backendAddress: root.backendAddress
            updater: root.updater
        }
    }
    Component {
        id: accountPage
        AccountView {
            auth: root.auth
        }
    }
    Component {
        id: settingsPage
        AppSettingsView {
            settings: root.settings
            app: root.app
        }
    }
    Component {
        id: audioPage
        AudioSettingsView {
            settings: root.settings
            audio: root.audio
            app: root.app
        }
    }
    Component {
        id: shortcutsPage
        ShortcutsView {
            settings: root.settings
            shortcuts: root.shortcuts
            // qmllint enable unqualified
        }
    }
}
