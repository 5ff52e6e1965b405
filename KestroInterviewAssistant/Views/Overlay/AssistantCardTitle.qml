import QtQuick
import Kestro

// The title row of an assistant card: its symbol and title in the colour of
// the card's tone.
Row {
    required property string title
    required property string icon
    required property string tone

    spacing: Theme.spacingXS

    SymbolIcon {
        anchors.verticalCenter: parent.verticalCenter
        symbol: parent.icon
        size: Theme.caption2Size
        halo: false
        weight: Font.DemiBold
        color: Theme.tone(parent.tone)
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.title
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        font.weight: Font.DemiBold
        color: Theme.tone(parent.tone)
    }
}
