import QtQuick
import Kestro

// The settings page: theme, the overlay's transparency and the window
// behaviour switches. Every control shows the settings as they are and
// writes back through them.
PageFrame {
    id: page

    required property SettingsViewModel settings
    required property AppActions app

    objectName: "settingsPage"
    title: "Settings"
    subtitle: "Customize app appearance and behavior."
    spacing: Theme.spacingXL

    AppSettingsPresenter {
        id: presenter
        settings: page.settings
    }

    Column {
        width: parent.width
        spacing: Theme.spacingS
        SectionHeading {
            text: "Theme"
        }
        SegmentedPicker {
            objectName: "themePicker"
            label: "Theme"
            model: presenter.themeLabels
            currentIndex: presenter.themeIndex
            onActivated: index => presenter.themeIndex = index
        }
    }

    Column {
        width: parent.width
        spacing: Theme.spacingS
        Item {
            width: parent.width
            height: transparencyHeading.height
            SectionHeading {
                id: transparencyHeading
                text: "Transparency"
            }
            Text {
                objectName: "transparencyValue"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: presenter.transparencyLabel
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.captionSize
                color: Theme.secondary
            }
        }
        StepSlider {
            objectName: "transparencySlider"
            Accessible.name: "Transparency"
            width: parent.width
            from: 20
            to: 100
            stepSize: 5
            value: presenter.transparency
            onMoved: {
                presenter.transparency = value
                value = Qt.binding(() => presenter.transparency)
            }
        }
    }

    Column {
        width: parent.width
        spacing: Theme.spacingM
        SectionHeading {
            text: "Behavior"
        }
        CheckToggle {
            objectName: "toggleShowDockIcon"
            text: "Show Dock Icon"
            on: presenter.showAppIcon
            onFlipRequested: presenter.toggleAppIconVisibility()
        }
        CheckToggle {
            objectName: "toggleAlwaysOnTop"
            text: "Always on Top"
            on: presenter.alwaysOnTop
            onFlipRequested: presenter.toggleAlwaysOnTop()
        }
        CheckToggle {
            objectName: "toggleContentProtection"
            text: "Content Protection"
            on: presenter.contentProtected
            onFlipRequested: presenter.toggleContentProtected()
        }
        CheckToggle {
            objectName: "toggleLaunchAtLogin"
            text: "Launch at Login"
            on: presenter.launchAtLogin
            onFlipRequested: presenter.toggleAutostart()
        }
    }
}
