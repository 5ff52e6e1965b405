import QtQuick
import Kestro

PageFrame {
    required property SettingsViewModel settings
    required property AppActions app

    title: "Audio"
    subtitle: "Configure audio devices for capture."
}
