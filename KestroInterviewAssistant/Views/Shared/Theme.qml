pragma Singleton
import QtQuick
import Kestro

// Every colour, radius, spacing step, text size and animation time of the
// views, for light and dark. Views name no colour or size of their own,
// except a size that is the view's own meaning (a control's side, a picture).
// The panel's width and the bar's height are the window's: FloatingPanel.
QtObject {
    readonly property bool dark: Appearance.dark

    // A colour of the theme by the name a presenter gives: a colour's own
    // name ("red", "secondary", ...) or the tone of an assistant text
    // ("positive", "warning", "neutral").
    function tone(name: string): color {
        switch (name) {
        case "primary": return primary
        case "tertiary": return tertiary
        case "accent": return accent
        case "red": return red
        case "green": case "positive": return green
        case "orange": case "warning": return orange
        case "yellow": return yellow
        case "blue": return blue
        case "gray": return gray
        default: return secondary
        }
    }

    // The colour at the opacity given.
    function alpha(colour: color, opacity: real): color {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity)
    }

    // An assistant card of a tone: its fill, and the stripe at its edge
    // (none for "neutral").
    function toneFill(name: string): color {
        return name === "neutral" ? alpha(controlBackground, 0.5) : alpha(tone(name), 0.06)
    }
    function toneStripe(name: string): color {
        return alpha(tone(name), 0.6)
    }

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
    readonly property color popupBackground: dark ? "#2c2c2e" : "#ffffff"
    readonly property color selection: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
    // The chosen page in the dashboard's sidebar.
    readonly property color sidebarSelection: alpha(accent, dark ? 0.35 : 0.18)
    // A group of rows on a dashboard page.
    readonly property color groupBackground: dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.75)
    readonly property color groupBorder: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.09)
    // The secondary colour at 6 %: a quiet block on a page.
    readonly property color subtleFill: alpha(secondary, secondary.a * 0.06)
    readonly property color hover: dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.05)
    // The faint fill of a track or a badge, and the fainter rim around one.
    readonly property color faint: dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    readonly property color fainter: dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)
    readonly property color shadow: Qt.rgba(0, 0, 0, 0.12)
    // Under a card, a pop-up list and a floating button.
    readonly property color cardShadow: Qt.rgba(0, 0, 0, dark ? 0.25 : 0.06)
    readonly property color popupShadow: Qt.rgba(0, 0, 0, dark ? 0.35 : 0.1)
    readonly property color buttonShadow: Qt.rgba(0, 0, 0, 0.18)
    // Around text on a card that may be nearly clear.
    readonly property color halo: dark ? Qt.rgba(0.12, 0.12, 0.13, 0.6) : Qt.rgba(0.96, 0.96, 0.97, 0.7)

    // Controls.
    // Selected text, and the rim of a text field that has the keyboard.
    readonly property color textSelection: alpha(accent, 0.35)
    readonly property color focusRim: alpha(accent, 0.6)
    // An unlit switch, the track of a slider.
    readonly property color track: dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12)
    readonly property color knobPressed: dark ? "#d8d8dc" : "#f0f0f2"
    readonly property color knobBorder: Qt.rgba(0, 0, 0, 0.08)
    readonly property color sliderKnobBorder: dark ? Qt.rgba(0, 0, 0, 0.4) : Qt.rgba(0, 0, 0, 0.18)
    // The chosen segment of a picker.
    readonly property color segmentChosen: dark ? "#636366" : "#ffffff"
    // The rim of a toggle that is off, and of a sign-in field.
    readonly property color toggleRim: alpha(secondary, 0.4 * secondary.a / 0.55)
    readonly property color fieldRim: alpha(secondary, secondary.a * 0.25)
    // The capsule of a card's header.
    readonly property color chipFill: alpha(separator, 0.2 / separator.a * 0.14 + 0.06)
    // The sign-in card's wide buttons: black, whatever the appearance.
    readonly property color cardButton: "#000000"
    readonly property color cardButtonPressed: "#333333"
    readonly property color cardButtonDisabled: Qt.rgba(0.33, 0.33, 0.33, 0.6)
    readonly property color cardButtonRim: Qt.rgba(1, 1, 1, 0.18)
    readonly property color cardButtonSymbol: Qt.rgba(1, 1, 1, 0.9)

    // The onboarding video's picture: a call on a screen, and its progress.
    readonly property color thumbnailTop: "#6366f1"
    readonly property color thumbnailBottom: "#0f172a"
    readonly property color thumbnailRim: Qt.rgba(0, 0, 0, 0.1)
    readonly property color thumbnailScreen: Qt.rgba(1, 1, 1, 0.13)
    readonly property color thumbnailPerson: "#f8fafc"
    readonly property color thumbnailOtherPerson: "#c7d2fe"
    readonly property color thumbnailProgress: "#a5b4fc"
    readonly property color playBadge: Qt.rgba(0, 0, 0, 0.55)

    // Shapes and steps.
    readonly property int cardRadius: 10
    // A framed block on a dashboard page, and a block on an overlay card.
    readonly property int boxRadius: 8
    readonly property int controlRadius: 6
    // A segment of a picker or of the mode chips, and the rim of the text
    // fields.
    readonly property int segmentRadius: 5
    // A tint as a block's fill, and as its border.
    readonly property real tintFill: 0.05
    readonly property real tintBorder: 0.2
    // The updater's dialog: its width, its symbol, and the most its notes
    // take before they scroll.
    readonly property int dialogWidth: 460
    readonly property int dialogSymbolSize: 30
    readonly property int dialogNotesHeight: 180
    readonly property int spacingXXS: 2
    readonly property int spacingXS: 4
    readonly property int spacingS: 8
    readonly property int spacingM: 12
    readonly property int spacingL: 16
    readonly property int spacingXL: 24
    // The bar's own steps: its padding at either side, and the space between
    // its controls and at either side of a mode segment's label.
    readonly property int barPadding: 14
    readonly property int barSpacing: 10
    // One empty line of the assistant's text, between its paragraphs.
    readonly property int paragraphGap: 18
    readonly property int toneStripeWidth: 3

    // Text.
    readonly property string fontFamily: "Inter"
    readonly property string monospaceFamily: "DejaVu Sans Mono"
    readonly property int captionSize: 11
    readonly property int caption2Size: 10
    readonly property int calloutSize: 12
    readonly property int bodySize: 13
    readonly property int headlineSize: 14
    readonly property int title3Size: 15
    // The question or plan topic on an interview card, and its line.
    readonly property int questionSize: 16
    readonly property int questionLineHeight: 22
    readonly property int title2Size: 17
    readonly property int largeTitleSize: 22

    // Animations, in milliseconds: a scroll, a change of colour or state,
    // something that comes or goes.
    readonly property int quickAnimation: 120
    readonly property int stateAnimation: 150
    readonly property int fadeAnimation: 200
}
