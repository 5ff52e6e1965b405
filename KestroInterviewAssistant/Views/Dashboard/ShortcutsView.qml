import QtQuick
import Kestro

// The shortcuts page: the cursor type, and each global shortcut with its
// key and a switch; the whole table can go back to its defaults.
PageFrame {
    id: page

    required property SettingsViewModel settings
    required property ShortcutService shortcuts

    objectName: "shortcutsPage"
    title: "Shortcuts"
    subtitle: "Configure global keyboard shortcuts."
    spacing: Theme.spacingXL
    headerTrailing: BorderedButton {
        objectName: "resetShortcutsButton"
        text: "Reset to Defaults"
        font.weight: Font.Normal
        onClicked: presenter.resetToDefaults()
    }

    ShortcutsPresenter {
        id: presenter
        settings: page.settings
        shortcuts: page.shortcuts
    }

    Column {
        width: parent.width
        spacing: Theme.spacingS
        SectionHeading {
            text: "Cursor Type"
        }
        SegmentedPicker {
            objectName: "cursorPicker"
            label: "Cursor"
            model: presenter.cursorLabels
            currentIndex: presenter.cursorIndex
            onActivated: index => presenter.cursorIndex = index
        }
    }

    Column {
        objectName: "shortcutList"
        width: parent.width
        spacing: Theme.spacingS

        Repeater {
            model: presenter.rows
            ShortcutRow {
                required property var modelData
                width: parent.width
                action: modelData.action
                title: modelData.title
                detail: modelData.description
                key: modelData.key
                on: modelData.enabled
                // Ids of this file are in reach in its components; Qt 6.4's qmllint counts them as unqualified.
                // qmllint disable unqualified
                recording: presenter.recordingAction === modelData.action
                onToggledTo: value => presenter.setEnabled(action, value)
                onBadgeClicked: presenter.selectBadge(action)
                // qmllint enable unqualified
            }
        }
    }
}
