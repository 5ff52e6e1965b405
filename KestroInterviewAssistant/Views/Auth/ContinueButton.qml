import QtQuick
import Kestro

// The sign-in card's wide Continue button.
CardButton {
    objectName: "continueButton"
    text: "Continue"
    symbol: "arrowtriangle.right.fill"
}
