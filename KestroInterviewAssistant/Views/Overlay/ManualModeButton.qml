import QtQuick
import QtQuick.Templates as T
import Kestro

// The "MANUAL" toggle: shown in Assessment mode only, keeping its place in
// the bar otherwise.
T.AbstractButton {
    id: toggle

    required property ModeChipsPresenter presenter

    objectName: "manualModeButton"
    implicitWidth: implicitContentWidth + 2 * Theme.spacingS
    implicitHeight: implicitContentHeight + 2 * Theme.spacingXS
    focusPolicy: Qt.NoFocus
    opacity: presenter.manualVisible ? 1 : 0
    enabled: presenter.manualVisible
    text: "MANUAL"
    // On as drawn: a click asks the presenter, whose answer it shows.
    checkable: true
    checked: presenter.manualOn
    Accessible.name: text
    Accessible.onPressAction: toggle.clicked()
    Accessible.onToggleAction: toggle.clicked()
    onClicked: {
        presenter.toggleManual()
        checked = Qt.binding(() => toggle.presenter.manualOn)
    }

    Behavior on opacity { NumberAnimation { duration: Theme.stateAnimation; easing.type: Easing.InOutQuad } }

    background: Rectangle {
        radius: Theme.segmentRadius
        color: toggle.presenter.manualOn ? Theme.accent : "transparent"
        border.width: 1
        border.color: Theme.toggleRim
        Behavior on color { ColorAnimation { duration: Theme.stateAnimation; easing.type: Easing.InOutQuad } }
    }

    contentItem: Text {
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
