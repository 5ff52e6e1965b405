import QtQuick
import Kestro

// The second step: the six-digit code sent to the address.
Column {
    id: form

    required property SignInPresenter presenter

    spacing: 18
    Component.onCompleted: codeField.forceActiveFocus()

    Column {
        width: parent.width
        spacing: Theme.spacingS
        Text {
            text: "6-digit code"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "sentTo"
            width: parent.width
            text: form.presenter.sentTo
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.family: Theme.fontFamily
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
        }
        AuthTextField {
            id: codeField
            objectName: "codeField"
            width: parent.width
            topPadding: 14
            bottomPadding: 14
            placeholderText: "123456"
            Accessible.name: "6-digit code"
            horizontalAlignment: TextInput.AlignHCenter
            font.family: Theme.monospaceFamily
            font.pixelSize: Theme.largeTitleSize
            font.weight: Font.DemiBold
            font.letterSpacing: 6
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
            text: form.presenter.code
            // The filter decides what stays; the field shows what it kept.
            onTextEdited: {
                form.presenter.code = text
                if (text !== form.presenter.code)
                    text = form.presenter.code
            }
            onAccepted: form.presenter.submitCode()
        }
    }
    ContinueButton {
        objectName: "codeContinueButton"
        width: parent.width
        busy: form.presenter.isBusy
        enabled: !form.presenter.codeContinueDisabled
        onClicked: form.presenter.submitCode()
    }
    LinkButton {
        objectName: "differentEmailButton"
        width: parent.width
        text: "Use a different email"
        onClicked: form.presenter.resetToEmail()
    }
}
