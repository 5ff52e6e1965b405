import QtQuick
import Kestro

// The signed-in dashboard: the page list and the selected page.
Item {
    id: root

    required property DashboardViewModel dashboardVM
    required property SettingsViewModel settings
    required property WebSocketService webSocket
    required property AppActions app

    Text {
        objectName: "dashboardPlaceholder"
        anchors.centerIn: parent
        text: root.dashboardVM.selectedPageTitle
        font.pixelSize: 20
        color: "#1d1d1f"
    }
}
