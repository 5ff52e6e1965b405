import QtQuick
import Kestro

// The account page: who is signed in, and signing out.
PageFrame {
    id: page

    required property ClerkAuthService auth

    objectName: "accountPage"
    title: "Account"
    spacing: 20

    AccountPresenter {
        id: presenter
        auth: page.auth
    }

    Rectangle {
        objectName: "accountCard"
        width: parent.width
        height: cardRow.height + 32
        radius: Theme.cardRadius
        color: Theme.groupBackground
        border.width: 1
        border.color: Theme.groupBorder

        Item {
            id: cardRow
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 32
            height: Math.max(identity.height, signOut.height)

            Row {
                id: identity
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "person.crop.circle.fill"
                    size: 22
                    halo: false
                    color: Theme.secondary
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingXXS
                    Text {
                        objectName: "accountEmail"
                        text: presenter.email
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.calloutSize + 1
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    Text {
                        text: "Signed in"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.captionSize
                        color: Theme.green
                    }
                }
            }
            BorderedButton {
                id: signOut
                objectName: "signOutButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Sign out"
                labelColor: Theme.red
                busy: presenter.isSigningOut
                enabled: !presenter.isSigningOut
                onClicked: presenter.signOut()
            }
        }
    }

    Text {
        objectName: "accountError"
        visible: presenter.errorMessage !== null && presenter.errorMessage !== undefined
        width: parent.width
        text: visible ? presenter.errorMessage : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        color: Theme.red
    }
}
