import QtQuick
import Kestro

// The system audio cannot be captured: the microphone alone goes out.
Rectangle {
    id: banner

    required property ResponsePresenter presenter

    objectName: "microphoneFallbackBanner"
    width: 620
    height: visible ? row.implicitHeight + 20 : 0
    color: Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b, 0.5)

    Row {
        id: row
        x: 16
        y: 10
        width: parent.width - 32
        spacing: 8

        SymbolIcon {
            symbol: "mic.fill"
            size: 13
            color: Theme.secondary
        }
        Column {
            width: parent.width - 30
            spacing: 4
            CardText {
                text: "Using microphone only"
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
            }
            CardText {
                width: parent.width
                text: "System audio unavailable. Allow Screen & System Audio Recording in System Settings for full audio."
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption2Size
                color: Theme.secondary
            }
            Row {
                spacing: 8
                BorderedButton {
                    objectName: "fallbackRetryButton"
                    prominent: true
                    text: "Retry"
                    font.pixelSize: Theme.captionSize
                    onClicked: banner.presenter.retryAudio()
                }
                BorderedButton {
                    objectName: "fallbackSettingsButton"
                    text: "Open Settings"
                    font.pixelSize: Theme.captionSize
                    onClicked: banner.presenter.openScreenRecordingSettings()
                }
            }
        }
    }
}
