import QtQuick
import Kestro

// The first step: the e-mail address.
Column {
    id: form

    required property SignInPresenter presenter

    spacing: 18
    Component.onCompleted: emailField.forceActiveFocus()

    Column {
        width: parent.width
        spacing: Theme.spacingS
        Text {
            text: "Email address"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        AuthTextField {
            id: emailField
            objectName: "emailField"
            width: parent.width
            placeholderText: "Enter your email address"
            text: form.presenter.email
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
            onTextEdited: form.presenter.email = text
            onAccepted: form.presenter.submitEmail()
        }
    }
    ContinueButton {
        objectName: "emailContinueButton"
        width: parent.width
        busy: form.presenter.isBusy
        enabled: !form.presenter.emailContinueDisabled
        onClicked: form.presenter.submitEmail()
    }
}
