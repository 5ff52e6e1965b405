import QtQuick
import QtQuick.Templates as T
import Kestro

// Back or forward through the questions or the plan's topics.
T.AbstractButton {
    id: button

    required property string symbol

    implicitWidth: 28
    implicitHeight: 28
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.3
    Accessible.name: symbol === "chevron.left" ? "Previous" : "Next"
    Accessible.onPressAction: button.clicked()

    background: Rectangle {
        radius: Theme.controlRadius
        color: Theme.alpha(Theme.controlBackground, button.down ? 0.9 : 0.5)
    }
    contentItem: SymbolIcon {
        symbol: button.symbol
        size: Theme.calloutSize
        halo: false
        weight: Font.Medium
        color: Theme.secondary
    }
}
