import QtQuick
import Kestro

// No audio at all: the interview view model's message, and a retry.
Rectangle {
    id: banner

    required property ResponsePresenter presenter

    objectName: "audioWarningBanner"
    width: 620
    height: visible ? Math.max(message.implicitHeight, retry.implicitHeight) + 20 : 0
    color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.06)

    SymbolIcon {
        id: mark
        x: 16
        y: 10
        symbol: "exclamationmark.triangle.fill"
        size: 13
        color: Theme.orange
    }
    CardText {
        id: message
        anchors.left: mark.right
        anchors.leftMargin: 8
        anchors.right: retry.left
        anchors.rightMargin: 8
        y: 10
        text: banner.presenter.audioWarning
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.captionSize
    }
    BorderedButton {
        id: retry
        objectName: "audioWarningRetryButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 10
        prominent: true
        text: "Retry"
        font.pixelSize: Theme.captionSize
        onClicked: banner.presenter.retryAudio()
    }
}
