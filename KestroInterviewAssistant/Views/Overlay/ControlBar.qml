import QtQuick
import Kestro

// The bar: 620 by 48 points carrying every control of an interview.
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

    implicitWidth: 620
    implicitHeight: 48
    width: 620
    height: 48

    CardBackground {
        anchors.fill: parent
        transparency: bar.settings.transparency
    }

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 10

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
            spacing: 2

            IconButton {
                objectName: "responseToggleButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.presenter.hasContent
                symbol: bar.presenter.responseToggleSymbol
                symbolSize: 11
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
                symbolSize: 12
                toolTip: "Settings"
                onClicked: bar.app.showDashboard()
            }
            IconButton {
                objectName: "closeButton"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark"
                symbolSize: 10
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
