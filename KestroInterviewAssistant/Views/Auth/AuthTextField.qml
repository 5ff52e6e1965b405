import QtQuick
import Kestro

// A text field of the sign-in card: a larger rounded box that shows when it
// has the keyboard.
FieldBox {
    implicitWidth: 320
    implicitHeight: contentHeight + topPadding + bottomPadding
    leftPadding: 14
    rightPadding: 14
    topPadding: Theme.spacingM
    bottomPadding: Theme.spacingM
    radius: Theme.cardRadius
    rim: Theme.fieldRim
}
