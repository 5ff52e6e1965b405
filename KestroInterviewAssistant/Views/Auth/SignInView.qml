import QtQuick
import Kestro

// The sign-in screen: one card on the window background with the logo, the
// step's title, its form and the error line.
Item {
    id: screen

    required property ClerkAuthService auth
    required property AppActions app

    objectName: "signInView"

    SignInPresenter {
        id: signIn
        auth: screen.auth
        app: screen.app
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 80)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Rectangle {
            id: card
            objectName: "signInCard"
            anchors.centerIn: parent
            width: Math.min(420, screen.width - 80)
            height: column.implicitHeight + 88
            radius: 16
            color: Theme.controlBackground
            border.width: 1
            border.color: Theme.groupBorder

            // A soft shadow below the card.
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.topMargin: Theme.spacingXS
                anchors.bottomMargin: -4
                radius: 16
                color: Theme.cardShadow
            }

            Column {
                id: column
                x: 40
                y: 44
                width: parent.width - 80
                spacing: 28

                SvgPicture {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64
                    height: 64
                    source: "qrc:/Kestro/Resources/logo-circle.svg"
                }
                Text {
                    objectName: "signInTitle"
                    width: parent.width
                    text: signIn.title
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.largeTitleSize
                    font.weight: Font.Bold
                    color: Theme.primary
                }
                Loader {
                    width: parent.width
                    sourceComponent: signIn.phase === "code" ? codeForm
                                   : signIn.phase === "noAccount" ? noAccountForm : emailForm
                }
                Text {
                    objectName: "signInError"
                    visible: signIn.errorMessage !== null && signIn.errorMessage !== undefined
                    width: parent.width
                    text: visible ? signIn.errorMessage : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.captionSize
                    color: Theme.red
                }
            }
        }
    }

    Component {
        id: emailForm
        EmailForm {
            // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
            // qmllint disable unqualified
            presenter: signIn
        }
    }
    Component {
        id: codeForm
        CodeForm {
            presenter: signIn
        }
    }
    Component {
        id: noAccountForm
        NoAccountForm {
            presenter: signIn
            // qmllint enable unqualified
        }
    }
}
