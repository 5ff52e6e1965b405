import QtQuick
import Kestro

// Back and forward under an interview card: through the questions or the
// plan's topics.
Item {
    id: navigation

    property alias previousName: previous.objectName
    property alias nextName: next.objectName
    property bool previousDisabled: false
    property bool nextDisabled: false
    signal previousClicked()
    signal nextClicked()

    width: parent ? parent.width : 0
    height: previous.height

    QuestionNavigationButton {
        id: previous
        symbol: "chevron.left"
        enabled: !navigation.previousDisabled
        onClicked: navigation.previousClicked()
    }
    QuestionNavigationButton {
        id: next
        anchors.right: parent.right
        symbol: "chevron.right"
        enabled: !navigation.nextDisabled
        onClicked: navigation.nextClicked()
    }
}
