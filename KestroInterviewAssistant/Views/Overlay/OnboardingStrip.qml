import QtQuick
import QtQuick.Templates as T
import Kestro

// The one-time offer of the onboarding video under the bar, as wide as it.
Item {
    id: strip

    required property AppActions app
    required property real transparency

    implicitHeight: 72
    height: implicitHeight

    CardBackground {
        anchors.fill: parent
        transparency: strip.transparency
    }

    T.AbstractButton {
        id: video
        objectName: "onboardingVideoButton"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.right: dismiss.left
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        height: 64
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        Accessible.name: "Watch onboarding video"
        Accessible.onPressAction: video.clicked()
        onClicked: strip.app.openOnboardingVideo()

        contentItem: Row {
            spacing: Theme.spacingM

            Item {
                width: 64
                height: 64

                OnboardingVideoThumbnail {
                    anchors.fill: parent
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    radius: width / 2
                    color: Theme.playBadge
                    SymbolIcon {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: 1
                        symbol: "play.fill"
                        halo: false
                        size: Theme.captionSize
                        weight: Font.Black
                        color: Theme.white
                    }
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingXXS
                CardText {
                    text: "Watch onboarding video"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.bodySize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                CardText {
                    text: "2 min"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondary
                }
            }
        }

        HoverToolTip {
            text: "Open onboarding video in your browser"
        }
    }

    IconButton {
        id: dismiss
        objectName: "onboardingDismissButton"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        side: 22
        symbol: "xmark"
        symbolSize: Theme.caption2Size
        symbolWeight: Font.DemiBold
        toolTip: "Dismiss"
        onClicked: strip.app.dismissOnboarding()
    }
}
