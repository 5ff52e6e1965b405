import QtQuick
import QtQuick.Templates as T
import Kestro

// A small bordered push button; "prominent" fills it with its tint.
T.Button {
    id: control

    property bool prominent: false
    property color tint: Theme.accent
    property color labelColor: prominent ? Theme.white : Theme.primary
    property string symbol
    property bool busy: false
    property string toolTip

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 24
    leftPadding: 10
    rightPadding: 10
    font.family: Theme.fontFamily
    font.pixelSize: Theme.calloutSize
    font.weight: Font.DemiBold
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: text
    Accessible.onPressAction: control.clicked()

    background: Rectangle {
        radius: Theme.controlRadius
        color: control.prominent ? (control.down ? Qt.darker(control.tint, 1.15) : control.tint)
                                 : (control.down ? Theme.selection : Theme.controlBackground)
        border.width: control.prominent ? 0 : 1
        border.color: Theme.separator
        opacity: control.enabled ? 1 : (control.prominent ? 0.55 : 0.6)
    }

    contentItem: Row {
        spacing: 5
        opacity: control.enabled ? 1 : (control.prominent ? 0.9 : 0.55)

        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.busy
            color: control.labelColor
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: !control.busy && control.symbol.length > 0
            symbol: control.symbol
            halo: false
            size: 11
            weight: Font.DemiBold
            color: control.labelColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.labelColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    HoverToolTip {
        text: control.toolTip
    }
}
