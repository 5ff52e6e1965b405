import QtQuick
import QtQuick.Templates as T
import Kestro

// A wide button of the sign-in card: black with a white label and symbol,
// grey while it waits.
T.AbstractButton {
    id: button

    property bool busy: false
    property string symbol
    property int symbolSize: Theme.caption2Size

    implicitWidth: 320
    implicitHeight: 44
    focusPolicy: Qt.NoFocus
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    background: Rectangle {
        radius: Theme.cardRadius
        color: button.enabled ? (button.down ? Theme.cardButtonPressed : Theme.cardButton) : Theme.cardButtonDisabled
        border.width: Theme.dark && button.enabled ? 1 : 0
        border.color: Theme.cardButtonRim
    }
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingS
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.busy
                color: Theme.white
                diameter: 14
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3Size
                font.weight: Font.DemiBold
                color: Theme.white
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: button.symbol
                size: button.symbolSize
                halo: false
                weight: Font.Bold
                color: Theme.cardButtonSymbol
            }
        }
    }
}
