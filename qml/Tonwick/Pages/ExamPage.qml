import QtQuick 2.15
import Tonwick.Ui 1.0

// A grade exam: questions from every exercise of the grade, with no feedback until the end.
Item {
    id: page
    objectName: "examPage"
    property QtObject courseItem: runtime.course.currentActivity
    signal leaveRequested()
    QuestionRunner {
        anchors.fill: parent
        courseItem: page.courseItem
        mode: "exam"
        onLeave: page.leaveRequested()
    }
}
