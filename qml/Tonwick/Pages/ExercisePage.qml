import QtQuick 2.15
import Tonwick.Ui 1.0

// An exercise: runs the activity's questions, imitation or recognition as each question's
// "_type" says, each graded at once.
Item {
    id: page
    objectName: "exercisePage"
    // The course item of the activity (set by the shell when it opens the page).
    property QtObject courseItem: runtime.course.currentActivity
    signal leaveRequested()
    QuestionRunner {
        anchors.fill: parent
        courseItem: page.courseItem
        mode: "exercise"
        onLeave: page.leaveRequested()
    }
}
