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
                width: parent.width
                title: modelData.title
                symbol: modelData.symbol
                // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
                // qmllint disable unqualified
                selected: sidebar.dashboardVM.selectedPageTitle === modelData.title
                onClicked: sidebar.dashboardVM.selectedPageTitle = modelData.title
                // qmllint enable unqualified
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
            leftPadding: 6
            rightPadding: 6
            topPadding: 3
            bottomPadding: 3
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.name: "Quit Kestro Vettora"
            Accessible.onPressAction: quit.clicked()
            onClicked: sidebar.app.quit()

            background: Rectangle {
                radius: Theme.segmentRadius
                color: quit.down ? Theme.selection : quit.hovered ? Theme.hover : "transparent"
            }
            contentItem: Row {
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
