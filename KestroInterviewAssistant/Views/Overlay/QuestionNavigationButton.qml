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
        radius: 6
        color: Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b,
                       button.down ? 0.9 : 0.5)
    }
    contentItem: SymbolIcon {
        symbol: button.symbol
        size: 12
        halo: false
        font.weight: Font.Medium
        color: Theme.secondary
    }
}
