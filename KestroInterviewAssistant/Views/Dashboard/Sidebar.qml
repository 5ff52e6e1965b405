import QtQuick
import QtQuick.Templates as T
import Kestro

// The dashboard's page list, the version and the quit button.
Rectangle {
    id: sidebar

    required property DashboardViewModel dashboardVM
    required property AppActions app

    objectName: "sidebar"
    color: Theme.sidebarBackground

    Column {
        id: pages
        x: 10
        y: Theme.spacingM
        width: parent.width - 20
        spacing: Theme.spacingXXS
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Pages"

        Repeater {
            model: sidebar.dashboardVM.pages
            SidebarRow {
                required property var modelData
                width: pages.width
                title: modelData.title
                symbol: modelData.symbol
                selected: sidebar.dashboardVM.selectedPageTitle === modelData.title
                onClicked: sidebar.dashboardVM.selectedPageTitle = modelData.title
            }
        }
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingM
        width: parent.width
        spacing: Theme.spacingS

        Rectangle {
            x: 10
            width: parent.width - 20
            height: 1
            color: Theme.separator
        }
        Text {
            objectName: "versionLine"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "v" + sidebar.app.appVersion
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption2Size
            color: Theme.tertiary
        }
        T.AbstractButton {
            id: quit
            objectName: "quitButton"
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: quitRow.implicitWidth + 12
            implicitHeight: quitRow.implicitHeight + 6
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.name: "Quit Kestro Vettora"
            Accessible.onPressAction: quit.clicked()
            onClicked: sidebar.app.quit()

            background: Rectangle {
                radius: Theme.segmentRadius
                color: quit.down ? Theme.selection : quit.hovered ? Theme.hover : "transparent"
            }
            contentItem: Item {
                Row {
                    id: quitRow
                    anchors.centerIn: parent
                    spacing: 5
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "power"
                        size: 11
                        halo: false
                        color: Theme.secondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Quit Kestro Vettora"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondary
                    }
                }
            }
        }
    }
}
