import QtQuick
import Kestro

// The overlay's root: the bar, and directly below it at most one area (a
// dialog, the response area or the onboarding offer).
Item {
    id: root

    required property CompletionViewModel completion
    required property OverlayViewModel overlay
    required property InterviewViewModel interview
    required property SettingsViewModel settings
    required property WebSocketService webSocket
    required property FloatingPanel panel
    required property AppActions app

    // Hidden: nothing shows and nothing takes clicks.
    visible: !overlay.isHidden

    // Without a compositor the window's clear parts are cut away, and the
    // rounded edges of the cards blend with the window's own colour: the
    // cards' colour then, not black.
    Binding {
        target: root.panel
        property: "color"
        value: Theme.material
        when: !Appearance.translucentWindows
    }

    OverlayBarPresenter {
        id: barPresenter
        completion: root.completion
        interview: root.interview
        overlay: root.overlay
        app: root.app
    }

    Column {
        id: stack
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        width: root.panel.panelWidth
        spacing: 0

        ControlBar {
            id: bar
            presenter: barPresenter
            completion: root.completion
            interview: root.interview
            overlay: root.overlay
            settings: root.settings
            webSocket: root.webSocket
            app: root.app
            panel: root.panel
        }

        Loader {
            id: area
            width: stack.width
            height: item ? (item as Item).height : 0
            sourceComponent: barPresenter.areaName === "dialog" ? dialogArea
                           : barPresenter.areaName === "response" ? responseArea
                           : barPresenter.areaName === "onboarding" ? onboardingStrip : null
        }
    }

    Component {
        id: dialogArea
        DialogArea {
            // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
            // qmllint disable unqualified
            presenter: barPresenter
            transparency: root.settings.transparency
        }
    }
    Component {
        id: responseArea
        ResponsePopoverView {
            completion: root.completion
            interview: root.interview
            settings: root.settings
            app: root.app
            panel: root.panel
        }
    }
    Component {
        id: onboardingStrip
        OnboardingStrip {
            app: root.app
            transparency: root.settings.transparency
            // qmllint enable unqualified
        }
    }

    // The panel is as tall as what it shows, and takes clicks on its cards
    // only.
    Binding {
        target: root.panel
        property: "contentHeight"
        value: Math.ceil(stack.height)
    }
    Binding {
        target: root.panel
        property: "cardRects"
        value: root.overlay.isHidden ? [] : (area.item
                ? [Qt.rect(stack.x, 0, bar.width, bar.height), Qt.rect(stack.x, bar.height, area.width, area.height)]
                : [Qt.rect(stack.x, 0, bar.width, bar.height)])
    }
}
