import QtQuick
import Kestro

// The connection page: the backend address for HTTP and the WebSocket, the
// connection's state with a way to reconnect, and the update card.
PageFrame {
    id: page

    required property WebSocketService webSocket
    required property BackendAddress backendAddress
    required property UpdaterService updater

    objectName: "connectionPage"
    title: "Connection"
    subtitle: "Backend URL used for HTTP and WebSocket. Default is production; override for local/UAT."
    spacing: 20

    KestroSetupPresenter {
        id: presenter
        webSocket: page.webSocket
        backendAddress: page.backendAddress
    }
    Component.onCompleted: presenter.loadSettings()

    // The session has expired.
    Rectangle {
        objectName: "authErrorBanner"
        visible: presenter.authError !== null && presenter.authError !== undefined
        width: parent.width
        height: visible ? banner.height + 24 : 0
        radius: Theme.boxRadius
        color: Theme.alpha(Theme.orange, 0.1)
        border.width: 1
        border.color: Theme.alpha(Theme.orange, 0.3)

        Row {
            id: banner
            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 24
            spacing: 10
            SymbolIcon {
                symbol: "shield.trianglebadge.exclamationmark"
                size: Theme.title3Size + 2
                halo: false
                color: Theme.orange
            }
            Column {
                width: parent.width - 10 - Theme.title3Size - 2
                spacing: Theme.spacingXXS
                Text {
                    text: "Session Expired"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.calloutSize
                    font.weight: Font.DemiBold
                    color: Theme.orange
                }
                Text {
                    objectName: "authErrorText"
                    width: parent.width
                    text: presenter.authError ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondary
                }
            }
        }
    }

    Column {
        objectName: "urlSection"
        width: parent.width
        spacing: 6

        SectionHeading {
            text: "API base URL"
        }
        Item {
            width: parent.width
            height: Math.max(urlField.height, saveButton.height)

            FieldBox {
                id: urlField
                objectName: "apiUrlField"
                anchors.left: parent.left
                anchors.right: saveButton.left
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: presenter.defaultApiUrl
                Accessible.name: "API base URL"
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.bodySize - 1
                text: presenter.apiUrl
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextEdited: presenter.apiUrl = text
            }
            BorderedButton {
                id: saveButton
                objectName: "saveUrlButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(implicitWidth, 60 + leftPadding + rightPadding)
                text: "Save"
                busy: presenter.isSavingUrl
                enabled: !presenter.saveDisabled
                onClicked: presenter.saveUrl()
            }
        }
        Text {
            objectName: "urlRefusal"
            visible: presenter.urlRefusal !== null && presenter.urlRefusal !== undefined
            width: parent.width
            text: visible ? presenter.urlRefusal : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.captionSize
            color: Theme.red
        }
    }

    Rectangle {
        objectName: "statusSection"
        width: parent.width
        height: Math.max(state.height, reconnect.visible ? reconnect.height : 0) + 24
        radius: Theme.boxRadius
        color: Theme.subtleFill

        Row {
            id: state
            x: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: presenter.status !== "reconnecting"
                symbol: presenter.status === "connected" ? "wifi" : "wifi.slash"
                size: Theme.bodySize + 2
                halo: false
                color: presenter.status === "connected" ? Theme.green : Theme.red
            }
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: presenter.status === "reconnecting"
                diameter: 14
                label: "Reconnecting…"
            }
            Text {
                objectName: "connectionStatus"
                anchors.verticalCenter: parent.verticalCenter
                text: presenter.status === "connected" ? "Connected"
                    : presenter.status === "reconnecting" ? "Reconnecting…" : "Disconnected"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.calloutSize
                font.weight: Font.Medium
                color: presenter.status === "connected" ? Theme.green
                     : presenter.status === "reconnecting" ? Theme.primary : Theme.red
            }
        }
        BorderedButton {
            id: reconnect
            objectName: "reconnectButton"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            visible: presenter.showReconnect
            text: "Reconnect"
            symbol: "arrow.clockwise"
            onClicked: presenter.reconnect()
        }
    }

    UpdateCardView {
        width: parent.width
        updater: page.updater
    }
}
