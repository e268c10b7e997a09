import QtQuick 2.15
import Tonwick.Ui 1.0

// A padlock, drawn (the text fonts at hand have no lock glyph).
Item {
    property color color: Theme.textMuted
    implicitWidth: 14
    implicitHeight: 17
    Rectangle {
        x: parent.width * 0.18
        width: parent.width * 0.64
        height: parent.height * 0.7
        radius: width / 2
        color: "transparent"
        border.color: parent.color
        border.width: 2
    }
    Rectangle {
        y: parent.height * 0.42
        width: parent.width
        height: parent.height * 0.58
        radius: 2
        color: parent.color
    }
}
