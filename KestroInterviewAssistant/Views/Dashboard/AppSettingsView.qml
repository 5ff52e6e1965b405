import QtQuick
import Kestro

PageFrame {
    required property SettingsViewModel settings
    required property AppActions app

    title: "Settings"
    subtitle: "Customize app appearance and behavior."
}
