import QtQuick
import Kestro

// One piece of rendered inline markdown that the interviewer can select and
// copy. Only web links open, in the browser.
TextEdit {
    id: text

    required property string html
    required property FloatingPanel panel
    required property AppActions app

    // Links in the accent colour of the theme.
    text: html.replace(/<a href=/g, "<a style=\"color:" + Theme.accent + ";\" href=")
    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    persistentSelection: false
    wrapMode: TextEdit.Wrap
    font.family: Theme.fontFamily
    font.pixelSize: Theme.title3Size
    color: Theme.primary
    selectionColor: Theme.textSelection
    selectedTextColor: Theme.primary
    activeFocusOnPress: true
    onLinkActivated: link => text.app.openWebPage(link)
    // Copying needs the keyboard: the panel takes it on a press and gives it
    // back when the text lets go.
    onActiveFocusChanged: if (!activeFocus) text.panel.acceptKeyboard(false)

    TapHandler {
        onPressedChanged: if (pressed) text.panel.acceptKeyboard(true)
    }
    HoverHandler {
        cursorShape: text.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
