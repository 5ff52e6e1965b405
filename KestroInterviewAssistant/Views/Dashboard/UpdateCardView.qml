import QtQuick
import Kestro

// The update card at the foot of the connection page: where the software
// updates stand, in words, with an icon and a colour, and the one button
// that fits. Every button hands over to the updater's own dialog.
Item {
    id: card

    required property UpdaterService updater

    readonly property color tint: Theme.tone(presenter.tint)

    implicitWidth: Theme.spacingM * 2 + icon.width + Theme.spacingS
                   + Math.max(title.implicitWidth, subtitle.implicitWidth)
                   + (button.visible ? Theme.spacingS + button.implicitWidth : 0)
    implicitHeight: Theme.spacingM * 2 + Math.max(icon.height, texts.implicitHeight,
                                                  button.visible ? button.implicitHeight : 0)
    Accessible.role: Accessible.Grouping
    Accessible.name: presenter.title

    UpdateCardPresenter {
        id: presenter
        updater: card.updater
    }

    Rectangle {
        objectName: "updateCardBackground"
        anchors.fill: parent
        radius: Theme.boxRadius
        color: Theme.alpha(card.tint, Theme.tintFill)
        border.width: 1
        border.color: Theme.alpha(card.tint, Theme.tintBorder)
    }

    Item {
        id: icon
        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.bodySize + Theme.spacingXS
        height: width

        SymbolIcon {
            objectName: "updateCardIcon"
            anchors.centerIn: parent
            visible: !presenter.busy
            symbol: presenter.icon
            size: Theme.bodySize
            halo: false
            color: Theme.tone(presenter.iconColor)
        }
        Spinner {
            objectName: "updateCardSpinner"
            anchors.centerIn: parent
            visible: presenter.busy
            label: presenter.title
        }
    }

    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: button.visible ? button.left : parent.right
        anchors.rightMargin: button.visible ? Theme.spacingS : Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingXXS

        Text {
            id: title
            objectName: "updateCardTitle"
            width: parent.width
            text: presenter.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.calloutSize
            font.weight: Font.Medium
            color: Theme.tone(presenter.titleColor)
        }
        Text {
            id: subtitle
            objectName: "updateCardSubtitle"
            width: parent.width
            text: presenter.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
        }
    }

    BorderedButton {
        id: button
        objectName: "updateCardButton"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        visible: presenter.hasButton
        text: presenter.buttonTitle
        symbol: presenter.buttonSymbol
        prominent: presenter.buttonProminent
        onClicked: presenter.performAction()
    }
}
