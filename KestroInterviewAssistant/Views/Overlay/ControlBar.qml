import QtQuick
import Kestro

// The bar: a strip as wide as the panel and 48 points high, carrying every
// control of an interview.
Item {
    id: bar

    required property OverlayBarPresenter presenter
    required property CompletionViewModel completion
    required property InterviewViewModel interview
    required property OverlayViewModel overlay
    required property SettingsViewModel settings
    required property WebSocketService webSocket
    required property AppActions app
    required property FloatingPanel panel

    implicitWidth: panel.panelWidth
    implicitHeight: panel.barHeight
    width: implicitWidth
    height: implicitHeight

    CardBackground {
        anchors.fill: parent
        transparency: bar.settings.transparency
    }

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.barPadding
        anchors.rightMargin: Theme.barPadding
        anchors.topMargin: Theme.spacingS
        anchors.bottomMargin: Theme.spacingS
        spacing: Theme.barSpacing

        AudioControlView {
            id: control
            anchors.verticalCenter: parent.verticalCenter
            interview: bar.interview
            completion: bar.completion
            settings: bar.settings
        }

        CompletionInputView {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - control.width - rightGroup.width - (chips.visible ? chips.width + manual.width + 2 * row.spacing : 0)
                   - 2 * row.spacing
            interview: bar.interview
            completion: bar.completion
            overlay: bar.overlay
            panel: bar.panel
        }

        InterviewModeChips {
            id: chips
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.presenter.interviewActive
            presenter: modes
        }

        ManualModeButton {
            id: manual
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.presenter.interviewActive
            presenter: modes
        }

        Row {
            id: rightGroup
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingXXS

            IconButton {
                objectName: "responseToggleButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.presenter.hasContent
                symbol: bar.presenter.responseToggleSymbol
                symbolSize: Theme.captionSize
                toolTip: bar.presenter.responseToggleToolTip
                onClicked: bar.presenter.toggleResponseArea()
            }
            WsStatusView {
                anchors.verticalCenter: parent.verticalCenter
                webSocket: bar.webSocket
                settings: bar.settings
                app: bar.app
            }
            IconButton {
                objectName: "dashboardButton"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "gearshape"
                symbolSize: Theme.calloutSize
                toolTip: "Settings"
                onClicked: bar.app.showDashboard()
            }
            IconButton {
                objectName: "closeButton"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark"
                symbolSize: Theme.caption2Size
                symbolWeight: Font.DemiBold
                toolTip: "Quit"
                onClicked: bar.presenter.askToQuit()
            }
        }
    }

    ModeChipsPresenter {
        id: modes
        interview: bar.interview
    }
}
