import QtQuick
import QtQuick.Templates as T
import Kestro

// The "MANUAL" toggle: shown in Assessment mode only, keeping its place in
// the bar otherwise.
T.AbstractButton {
    id: toggle

    required property ModeChipsPresenter presenter

    objectName: "manualModeButton"
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    focusPolicy: Qt.NoFocus
    opacity: presenter.manualVisible ? 1 : 0
    enabled: presenter.manualVisible
    text: "MANUAL"
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: presenter.manualOn
    Accessible.onPressAction: toggle.clicked()
    onClicked: presenter.toggleManual()

    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }

    background: Rectangle {
        radius: 5
        color: toggle.presenter.manualOn ? Theme.accent : "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.4 * Theme.secondary.a / 0.55)
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    }

    contentItem: Text {
        id: label
        text: toggle.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption2Size
        font.weight: Font.DemiBold
        color: toggle.presenter.manualOn ? Theme.white : Theme.secondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    HoverToolTip {
        text: toggle.presenter.manualToolTip
    }
}
