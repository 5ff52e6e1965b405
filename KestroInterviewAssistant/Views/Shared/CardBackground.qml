import QtQuick
import Kestro

// The overlay's card: a rounded rectangle of the translucent material. The
// opacity applies to this background alone, never to what lies on it. A
// desktop that cannot show through windows gets it opaque.
Rectangle {
    required property real transparency
    readonly property real shown: Appearance.translucentWindows ? transparency : 100

    radius: Theme.cardRadius
    color: Theme.alpha(Theme.material, Math.max(0, Math.min(1, shown / 100)))
    border.width: 1
    border.color: Theme.alpha(Theme.materialBorder, Theme.materialBorder.a * Math.max(0.3, shown / 100))
}
