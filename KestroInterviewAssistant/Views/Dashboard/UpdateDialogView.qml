import QtQuick
import Kestro

// The updater's dialog: a found update with its notes, its download, the
// offer to install it and start again, and where it stopped. The notes are
// the feed's text, shown as plain text.
Item {
    id: dialog

    required property UpdateUserDriver driver

    implicitWidth: Theme.dialogWidth
    implicitHeight: content.implicitHeight + Theme.spacingXL * 2

    UpdateDialogPresenter {
        id: presenter
        driver: dialog.driver
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    Item {
        id: symbolBox
        x: Theme.spacingXL
        y: Theme.spacingXL
        width: Theme.dialogSymbolSize + Theme.spacingXS
        height: width

        SymbolIcon {
            objectName: "updateDialogSymbol"
            anchors.centerIn: parent
            visible: !presenter.busy
            symbol: presenter.symbol
            size: Theme.dialogSymbolSize
            halo: false
            color: Theme.tone(presenter.symbolColor)
        }
        Spinner {
            objectName: "updateDialogSpinner"
            anchors.centerIn: parent
            visible: presenter.busy
            label: presenter.title
            diameter: Theme.dialogSymbolSize - Theme.spacingS
        }
    }

    Column {
        id: content
        x: symbolBox.x + symbolBox.width + Theme.spacingL
        y: Theme.spacingXL
        width: dialog.width - x - Theme.spacingXL
        spacing: Theme.spacingS

        Text {
            objectName: "updateDialogTitle"
            width: parent.width
            text: presenter.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3Size
            font.weight: Font.Bold
            color: Theme.primary
        }
        Text {
            objectName: "updateDialogMessage"
            width: parent.width
            text: presenter.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            color: Theme.primary
        }
        Text {
            objectName: "updateDialogWarning"
            width: parent.width
            visible: presenter.warning.length > 0
            text: presenter.warning
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.calloutSize
            font.weight: Font.DemiBold
            color: Theme.orange
        }
        Text {
            visible: presenter.notes.length > 0
            text: "Release Notes:"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.calloutSize
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        Rectangle {
            width: parent.width
            height: Math.min(notes.implicitHeight + Theme.spacingS * 2, Theme.dialogNotesHeight)
            visible: presenter.notes.length > 0
            radius: Theme.controlRadius
            color: Theme.textBackground
            border.width: 1
            border.color: Theme.separator

            Flickable {
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                contentHeight: notes.implicitHeight + Theme.spacingS * 2
                boundsBehavior: Flickable.StopAtBounds

                TextEdit {
                    id: notes
                    objectName: "updateDialogNotes"
                    x: Theme.spacingS
                    y: Theme.spacingS
                    width: parent.width - Theme.spacingS * 2
                    text: presenter.notes
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.calloutSize
                    color: Theme.primary
                    selectionColor: Theme.accent
                }
            }
        }
        Rectangle {
            width: parent.width
            height: savedPath.implicitHeight + Theme.spacingS * 2
            visible: presenter.savedPath.length > 0
            radius: Theme.controlRadius
            color: Theme.textBackground
            border.width: 1
            border.color: Theme.separator

            TextEdit {
                id: savedPath
                objectName: "updateDialogSavedPath"
                x: Theme.spacingS
                y: Theme.spacingS
                width: parent.width - Theme.spacingS * 2
                text: presenter.savedPath
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                readOnly: true
                selectByMouse: true
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.calloutSize
                color: Theme.primary
                selectionColor: Theme.accent
            }
        }
        Item {
            width: parent.width
            height: Theme.spacingXS
        }
        Row {
            x: parent.width - width
            spacing: Theme.spacingS
            visible: presenter.primaryTitle.length > 0 || presenter.secondaryTitle.length > 0

            BorderedButton {
                objectName: "updateDialogSecondary"
                visible: presenter.secondaryTitle.length > 0
                text: presenter.secondaryTitle
                onClicked: presenter.secondary()
            }
            BorderedButton {
                objectName: "updateDialogPrimary"
                visible: presenter.primaryTitle.length > 0
                prominent: true
                text: presenter.primaryTitle
                onClicked: presenter.primary()
            }
        }
    }
}
