import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// The closing page of the course (the "#endofcourse#" activity).
Item {
    id: page
    objectName: "endOfCoursePage"
    property QtObject courseItem: runtime.course.currentActivity
    signal leaveRequested()
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 640)
        spacing: Theme.spacing
        Text {
            Layout.fillWidth: true
            text: qsTr("Congratulations!")
            font.pixelSize: Theme.huge
            font.bold: true
            color: Theme.accent
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("You have reached the end of the course. Keep your ear sharp in Practice, and look back at your progress in Statistics.")
            font.pixelSize: Theme.large
            color: Theme.text
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        TwButton {
            Layout.alignment: Qt.AlignHCenter
            primary: true
            text: qsTr("Back to the course")
            Component.onCompleted: forceActiveFocus()
            onClicked: {
                if (page.courseItem && page.courseItem.state !== 4)
                    page.courseItem.state = 4
                page.leaveRequested()
            }
        }
    }
}
