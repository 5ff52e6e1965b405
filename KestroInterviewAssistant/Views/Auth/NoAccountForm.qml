import QtQuick
import QtQuick.Templates as T
import Kestro

// No account for the address: sign up on the web platform first.
Column {
    id: form

    required property SignInPresenter presenter

    spacing: 18

    Text {
        objectName: "noAccountMessage"
        width: parent.width
        text: form.presenter.noAccountHtml
        textFormat: Text.StyledText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 14
        color: Theme.secondary
    }
    T.AbstractButton {
        id: platform
        objectName: "openPlatformButton"
        width: parent.width
        implicitHeight: 44
        focusPolicy: Qt.NoFocus
        Accessible.name: "Open Kestro Platform"
        Accessible.onPressAction: platform.clicked()
        onClicked: form.presenter.openSignUpPage()

        background: Rectangle {
            radius: 10
            color: platform.down ? "#333333" : "#000000"
            border.width: Theme.dark ? 1 : 0
            border.color: Qt.rgba(1, 1, 1, 0.18)
        }
        contentItem: Item {
            Row {
                anchors.centerIn: parent
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Open Kestro Platform"
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.white
                }
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "arrow.up.right.square"
                    size: 12
                    halo: false
                    font.weight: Font.Bold
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
            }
        }
    }
    LinkButton {
        objectName: "tryDifferentEmailButton"
        width: parent.width
        text: "Try a different email"
        onClicked: form.presenter.resetToEmail()
    }
}
