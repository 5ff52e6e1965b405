pragma Singleton
import QtQuick
import Kestro

// Every colour, radius, spacing step and text size of the views, for light
// and dark. Views name no colour or size of their own.
QtObject {
    readonly property bool dark: Appearance.dark

    // Text and symbols.
    readonly property color primary: dark ? Qt.rgba(1, 1, 1, 0.92) : Qt.rgba(0, 0, 0, 0.86)
    readonly property color secondary: dark ? Qt.rgba(1, 1, 1, 0.58) : Qt.rgba(0, 0, 0, 0.54)
    readonly property color tertiary: dark ? Qt.rgba(1, 1, 1, 0.36) : Qt.rgba(0, 0, 0, 0.34)

    // Named colours.
    readonly property color accent: dark ? "#0a84ff" : "#007aff"
    readonly property color red: dark ? "#ff453a" : "#ff3b30"
    readonly property color green: dark ? "#30d158" : "#28a745"
    readonly property color orange: dark ? "#ff9f0a" : "#f08c00"
    readonly property color yellow: dark ? "#ffd60a" : "#e6b800"
    readonly property color blue: dark ? "#64d2ff" : "#0a84ff"
    readonly property color gray: dark ? "#98989d" : "#8e8e93"
    readonly property color white: "#ffffff"

    // Surfaces.
    readonly property color material: dark ? "#1f1f22" : "#f4f4f6"
    readonly property color materialBorder: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.10)
    readonly property color textBackground: dark ? "#1c1c1e" : "#ffffff"
    readonly property color controlBackground: dark ? "#3a3a3d" : "#ffffff"
    readonly property color separator: dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.14)
    readonly property color windowBackground: dark ? "#232326" : "#f2f2f4"
    readonly property color sidebarBackground: dark ? "#2b2b2e" : "#e9e9ec"
    readonly property color selection: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
    // A group of rows on a dashboard page.
    readonly property color groupBackground: dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.75)
    readonly property color groupBorder: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.09)
    // The secondary colour at 6 %: a quiet block on a page.
    readonly property color subtleFill: Qt.rgba(secondary.r, secondary.g, secondary.b, secondary.a * 0.06)
    readonly property color hover: dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.05)
    readonly property color shadow: Qt.rgba(0, 0, 0, 0.12)
    // Around text on a card that may be nearly clear.
    readonly property color halo: dark ? Qt.rgba(0.12, 0.12, 0.13, 0.6) : Qt.rgba(0.96, 0.96, 0.97, 0.7)

    // Shapes and steps.
    readonly property int cardRadius: 10
    // A framed block on a dashboard page.
    readonly property int boxRadius: 8
    // A tint as a block's fill, and as its border.
    readonly property real tintFill: 0.05
    readonly property real tintBorder: 0.2
    // The updater's dialog: its width, its symbol, and the most its notes
    // take before they scroll.
    readonly property int dialogWidth: 460
    readonly property int dialogSymbolSize: 30
    readonly property int dialogNotesHeight: 180
    readonly property int controlRadius: 6
    readonly property int spacingXXS: 2
    readonly property int spacingXS: 4
    readonly property int spacingS: 8
    readonly property int spacingM: 12
    readonly property int spacingL: 16
    readonly property int spacingXL: 24

    // Text.
    readonly property string fontFamily: "Inter"
    readonly property string monospaceFamily: "DejaVu Sans Mono"
    readonly property int captionSize: 11
    readonly property int caption2Size: 10
    readonly property int calloutSize: 12
    readonly property int bodySize: 13
    readonly property int title3Size: 15
    readonly property int title2Size: 17
}
