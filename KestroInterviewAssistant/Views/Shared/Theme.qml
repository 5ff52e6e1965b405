pragma Singleton
import QtQuick

// Every colour, radius, spacing step and text size of the views.
QtObject {
    readonly property int radius: 10
}
