import QtQuick
import Kestro

// The tool-tip of the item it fills: shown after the pointer rests on the
// item for a moment, in a window of its own so that it can leave the panel.
Item {
    id: tip

    property string text
    readonly property bool hovered: hover.hovered

    anchors.fill: parent

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (!hovered) {
                delay.stop()
                ToolTipService.hide(tip)
            }
        }
        onPointChanged: if (hovered && !delay.running) delay.restart()
    }

    Timer {
        id: delay
        interval: 600
        onTriggered: if (hover.hovered && tip.text.length > 0) ToolTipService.show(tip, tip.text, Theme.dark)
    }

    onTextChanged: if (ToolTipService.shownText.length > 0 && hover.hovered) ToolTipService.show(tip, tip.text, Theme.dark)
    Component.onDestruction: ToolTipService.hide(tip)
}
