import QtQuick
import Kestro

// No audio at all: the interview view model's message, and a retry.
Rectangle {
    id: banner

    required property ResponsePresenter presenter

    objectName: "audioWarningBanner"
    width: parent ? parent.width : 0
    height: visible ? Math.max(message.implicitHeight, retry.implicitHeight) + 2 * Theme.spacingM : 0
    color: Theme.alpha(Theme.orange, 0.06)

    SymbolIcon {
        id: mark
        x: Theme.spacingL
        y: Theme.spacingM
        symbol: "exclamationmark.triangle.fill"
        size: Theme.bodySize
        color: Theme.orange
    }
    CardText {
        id: message
        anchors.left: mark.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: retry.left
        anchors.rightMargin: Theme.spacingS
        y: Theme.spacingM
        text: banner.presenter.audioWarning
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.captionSize
    }
    BorderedButton {
        id: retry
        objectName: "audioWarningRetryButton"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        y: Theme.spacingM
        prominent: true
        text: "Retry"
        font.pixelSize: Theme.captionSize
        onClicked: banner.presenter.retryAudio()
    }
}
