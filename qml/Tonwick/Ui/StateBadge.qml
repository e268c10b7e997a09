import QtQuick 2.15
import Tonwick.Ui 1.0

// The state of a course item as a glyph and a word: never colour alone.
Row {
    id: badge
    property int itemState: 0 // CourseItem.State
    property bool current: false
    readonly property string word: current ? qsTr("current")
                                 : itemState === 1 ? qsTr("locked")
                                 : itemState === 4 ? qsTr("completed")
                                 : itemState === 3 ? qsTr("aborted")
                                 : qsTr("open")
    readonly property string glyph: current ? "\u25B6"
                                  : itemState === 1 ? "\u2298"
                                  : itemState === 4 ? "\u2713"
                                  : itemState === 3 ? "\u21BA" : "\u25CB"
    readonly property color tone: current ? Theme.accent
                                : itemState === 1 ? Theme.textMuted
                                : itemState === 4 ? Theme.success : Theme.text
    spacing: 6
    Text {
        text: badge.glyph
        color: badge.tone
        font.pixelSize: Theme.body
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        text: badge.word
        color: badge.tone
        font.pixelSize: Theme.small
        anchors.verticalCenter: parent.verticalCenter
    }
}
