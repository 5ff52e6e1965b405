import QtQuick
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
        font.pixelSize: Theme.headlineSize
        color: Theme.secondary
    }
    CardButton {
        objectName: "openPlatformButton"
        width: parent.width
        text: "Open Kestro Platform"
        symbol: "arrow.up.right.square"
        symbolSize: Theme.calloutSize
        onClicked: form.presenter.openSignUpPage()
    }
    LinkButton {
        objectName: "tryDifferentEmailButton"
        width: parent.width
        text: "Try a different email"
        onClicked: form.presenter.resetToEmail()
    }
}
