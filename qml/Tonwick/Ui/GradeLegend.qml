import QtQuick 2.15
import Tonwick.Ui 1.0

// The one legend of grade colours.
Flow {
    spacing: 14
    Repeater {
        model: [ { g: 1, t: qsTr("perfect") }, { g: 3, t: qsTr("early / late, flat / sharp") },
                 { g: 5, t: qsTr("very early / very late") }, { g: 10, t: qsTr("wrong") },
                 { g: 0, t: qsTr("not graded") } ]
        Row {
            spacing: 5
            Rectangle {
                width: 14
                height: 14
                radius: 3
                color: Theme.gradeColor(modelData.g)
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: modelData.t
                font.pixelSize: Theme.small
                color: Theme.textMuted
            }
        }
    }
}
