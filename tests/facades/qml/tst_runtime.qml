import QtQuick 2.15
import QtTest 1.15
import Tonwick 1.0
import CourseItem 1.0

// A page of the kind the course pages are: bindings to every facade and a score.
Item {
    id: page
    width: 640
    height: 480

    property string firstGrade: runtime.course.rootItem.children[0].name
    property int gradeRows: runtime.course.model.count
    property string currentName: runtime.course.currentActivity ? runtime.course.currentActivity.name : ""
    property string currentPage: runtime.course.currentActivity ? runtime.course.currentActivity.fsPath : ""
    property string currentModule: runtime.course.currentModule ? runtime.course.currentModule.name : ""
    property int lockedGrades: runtime.course.lockedGradeCount
    property int completion: runtime.course.moduleCompletionPercentage
    property bool initial: runtime.course.isInitialActivity
    property bool newModule: runtime.course.isNewModule
    property int currentState: runtime.course.currentActivity ? runtime.course.currentActivity.state : CourseItem.Invalid
    property bool currentIsCurrent: runtime.course.currentActivity ? runtime.course.currentActivity.isCurrent : false
    property real currentMark: runtime.course.currentActivity ? runtime.course.currentActivity.questionContext.mark : -1

    property int practiceQuestions: runtime.practice.activity.questionContext.count
    property int practiceType: runtime.practice.activity.type
    property int sessions: runtime.practice.totalSessions
    property int skillPoints: runtime.practice.totalSkillPoints
    property int lastPoints: runtime.practice.lastPracticePoints
    property var lastDate: runtime.practice.lastPracticeDate

    property string appName: runtime.system.appName
    property string platform: runtime.system.platform
    property bool loggedIn: runtime.system.isLoggedIn
    property bool syncing: runtime.system.isSyncing
    property string syncMessage: runtime.system.syncStatusMessage
    property var outputs: runtime.system.outputDeviceList
    property string output: runtime.system.outputDeviceName
    property bool enabled: runtime.globals.interactionEnabled

    Column {
        ListView {
            id: grades
            width: 200; height: 100
            model: runtime.course.model
            delegate: Text { text: name + " " + itemState + (itemIsCurrent ? " (current)" : "") + (itemIsLeaf ? " leaf" : "") }
        }
        ListView {
            id: groups
            width: 200; height: 100
            model: runtime.practice.model
            delegate: Column {
                property string title: groupName
                Repeater {
                    model: itemModel
                    delegate: Text { text: itemName + " " + itemProgress.toFixed(2) + (itemSelected ? " *" : "") + (itemLocked ? " locked" : "") }
                }
            }
        }
        ListView {
            id: skills
            width: 200; height: 60
            model: runtime.stats.skills
            delegate: Text { text: subject + ": " + value }
        }
        ListView {
            id: progress
            width: 200; height: 60
            model: runtime.stats.progress
            delegate: Text { text: timestamp + ": " + value }
        }
        ListView {
            id: quizzes
            width: 200; height: 60
            model: runtime.stats.quizMarks
            delegate: Text { text: (grade || "") + " " + (subject || "") + " " + (value === undefined ? "" : value) }
        }
        ScoreProxy {
            id: score
            width: 400; height: 120
            gmnCode: "[ \\meter<\"4/4\"> c d e f ]"
        }
        MediaProxy { id: media }
    }

    TestCase {
        name: "RuntimeBindings"
        when: windowShown

        function test_course() {
            compare(page.firstGrade, "Grade 1")
            compare(page.gradeRows, 4)
            compare(grades.count, 4)
            compare(page.currentName, "Welcome")
            compare(page.currentModule, "Rhythm")
            verify(page.currentPage.indexOf("page.qml") > 0)
            verify(page.currentIsCurrent)
            compare(page.currentState, CourseItem.Unlocked)
            compare(page.lockedGrades, 2)
            verify(page.initial)
            compare(page.currentMark, -1)
            runtime.course.nextActivity()
            compare(page.currentName, "Exercise: Beat Tapping 1")
            compare(page.currentState, CourseItem.Unlocked)
            runtime.course.currentActivity.state = CourseItem.Completed
            verify(!page.initial)
            compare(page.completion, 20)
            runtime.course.previousActivity()
            compare(page.currentName, "Welcome")
            var index = runtime.course.model.currentModuleIndex()
            compare(runtime.course.model.getItemByIndex(index).name, "Rhythm")
            compare(runtime.course.model.get(index).name, "Rhythm")
            runtime.course.unlockNextGrade()
            compare(page.lockedGrades, 1)
        }

        function test_practice() {
            compare(page.practiceType, CourseItem.Practice)
            runtime.practice.load()
            compare(groups.count, 4)
            compare(runtime.practice.model.get(0).groupName, "Rhythm")
            var items = runtime.practice.model.get(0).itemModel
            compare(items.length, 2)
            items.setData(items.index(0, 0), true, 268)
            verify(runtime.practice.prepare(3, true))
            compare(page.practiceQuestions, 3)
            var context = runtime.practice.activity.questionContext
            context.start()
            var settings = context.question(0)
            compare(settings.tempo, 90)
            context.submitQuestionOutcome(0, 1.0)
            context.submitMark(1.0)
            runtime.practice.updateStats()
            compare(page.sessions, 1)
            verify(page.lastPoints >= 0)
            verify(!isNaN(page.lastDate.getTime()))
        }

        function test_stats() {
            compare(skills.count, 3)
            compare(runtime.stats.skills.get(0).subject, "Rhythm")
            verify(progress.count >= 1)
            compare(quizzes.count, 1)
            runtime.stats.update(runtime.stats.quizMarks)
            runtime.stats.update(runtime.stats.progress)
        }

        function test_system() {
            compare(page.platform, "linux")
            verify(!page.syncing)
            compare(page.syncMessage, "")
            verify(page.outputs.length >= 0)
            runtime.system.update()
            verify(!runtime.system.tryLogin("pupil@example.org", "secret"))
            verify(runtime.system.loginErrorMessage.length > 0)
            runtime.system.die("")
            verify(page.enabled)
        }

        function test_score() {
            compare(score.noteCount, 4)
            compare(media.playing, false)
            waitForRendering(score)
        }
    }
}
