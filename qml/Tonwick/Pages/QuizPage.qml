import QtQuick 2.15
import Tonwick.Ui 1.0

// A subject quiz: a test activity whose questions come from the subject's exercises; each
// answer is graded at once and the mark comes at the end.
Item {
    id: page
    objectName: "quizPage"
    property QtObject courseItem: runtime.course.currentActivity
    signal leaveRequested()
    QuestionRunner {
        anchors.fill: parent
        courseItem: page.courseItem
        mode: "quiz"
        onLeave: page.leaveRequested()
    }
}
