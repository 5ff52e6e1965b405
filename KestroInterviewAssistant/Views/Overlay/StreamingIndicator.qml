import QtQuick
import Kestro

// The assessment is still streaming in.
Row {
    id: indicator

    objectName: "streamingIndicator"
    spacing: Theme.spacingXS

    // It fades in as it appears and goes at once: a fade of a hidden
    // indicator shows nothing and would draw the panel for its whole length.
    onVisibleChanged: {
        if (visible) {
            fadeIn.restart()
        } else {
            fadeIn.stop()
            opacity = 0
        }
    }
    NumberAnimation {
        id: fadeIn
        target: indicator
        property: "opacity"
        from: 0
        to: 1
        duration: Theme.stateAnimation
    }

    Spinner {
        anchors.verticalCenter: parent.verticalCenter
        diameter: Theme.captionSize
        label: "Updating…"
    }
    CardText {
        anchors.verticalCenter: parent.verticalCenter
        text: "Updating…"
        font.pixelSize: Theme.captionSize
        color: Theme.tertiary
    }
}
