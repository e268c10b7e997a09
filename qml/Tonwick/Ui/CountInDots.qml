import QtQuick 2.15
import Tonwick.Ui 1.0

// The count-in as dots that fill, one per beat.
Row {
    id: dots
    property int beats: 4
    property int filled: 0
    spacing: 14
    Repeater {
        model: dots.beats
        Rectangle {
            width: 22
            height: 22
            radius: 11
            color: index < dots.filled ? Theme.accent : "transparent"
            border.color: Theme.accent
            border.width: 2
        }
    }
}
