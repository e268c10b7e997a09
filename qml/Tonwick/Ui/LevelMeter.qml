import QtQuick 2.15
import Tonwick.Ui 1.0

// A horizontal input level bar, 0 … 1, with a short decay so that it reads calmly.
Rectangle {
    id: meter
    property real level: 0
    property real shown: 0
    implicitWidth: 240
    implicitHeight: 16
    radius: 4
    color: Theme.surfaceAlt
    border.color: Theme.border
    onLevelChanged: shown = Math.max(level, shown * 0.85)
    Rectangle {
        x: 1
        y: 1
        height: parent.height - 2
        radius: 3
        // The averaged level of speech or singing sits far below 1; scale it up for the eye.
        width: Math.min(1, meter.shown * 4) * (parent.width - 2)
        color: meter.shown * 4 > 0.9 ? Theme.gradeSevere : Theme.gradePerfect
    }
}
