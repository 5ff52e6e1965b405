import QtQuick
import Kestro

// Transcript mode without a plan, while the interview runs.
InfoCard {
    objectName: "transcriptPlaceholder"
    spacing: Theme.spacingXS

    Text {
        text: "Gathering transcript"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        font.weight: Font.Medium
        color: Theme.secondary
    }
    Text {
        width: parent.width
        text: "Switch to Assessment to get follow-up questions."
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.calloutSize
        color: Theme.tertiary
    }
}
