import QtQuick
import Kestro

// The system audio cannot be captured: the microphone alone goes out.
Rectangle {
    id: banner

    required property ResponsePresenter presenter

    objectName: "microphoneFallbackBanner"
    width: parent ? parent.width : 0
    height: visible ? row.implicitHeight + 2 * Theme.spacingM : 0
    color: Theme.alpha(Theme.controlBackground, 0.5)

    Row {
        id: row
        x: Theme.spacingL
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingS

        SymbolIcon {
            id: mark
            symbol: "mic.fill"
            size: Theme.bodySize
            color: Theme.secondary
        }
        Column {
            width: parent.width - mark.width - parent.spacing
            spacing: Theme.spacingXS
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
                spacing: Theme.spacingS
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
