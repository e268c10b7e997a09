import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// A run of questions from a course item's question context: an intro with the last mark, the
// questions one by one (imitation or recognition as each says), then the mark. The mark is
// submitted to the context; a mark of Theme.passMark or more completes the activity, which
// opens the next one.
Item {
    id: runner
    objectName: "questionRunner"
    property QtObject courseItem: null
    readonly property QtObject context: courseItem ? courseItem.questionContext : null
    // "exercise", "quiz", "exam" or "practice".
    property string mode: "exercise"
    readonly property bool feedback: mode !== "exam"
    // The context already holds the run's questions (practice prepares them).
    property bool preloaded: false
    property string intro: ""
    property string title: courseItem ? courseItem.name.replace(/^Exercise:\s+/, "") : ""

    // intro → question → result
    property string phase: "intro"
    property int index: 0
    property int count: 0
    property var outcomes: []
    property real mark: -1
    property real lastMark: context ? context.mark : -1
    property bool passed: false

    signal leave()
    signal again()

    function start() {
        if (!context)
            return
        if (!preloaded)
            context.load()
        count = context.count
        if (count <= 0)
            return
        context.start()
        outcomes = []
        index = 0
        phase = "question"
        showQuestion()
    }
    function showQuestion() {
        var map = context.question(index)
        var props = { question: map, showFeedback: feedback, lastQuestion: index + 1 >= count }
        questionLoader.setSource(map._type === "imitation" ? "ImitationQuestion.qml" : "RecognitionQuestion.qml", props)
    }
    function record(outcome) {
        context.submitQuestionOutcome(index, outcome)
        var o = outcomes.slice()
        o.push(outcome)
        outcomes = o
        if (index + 1 < count) {
            index += 1
            showQuestion()
            return
        }
        var sum = 0
        for (var i = 0; i < o.length; ++i)
            sum += o[i]
        mark = o.length > 0 ? sum / o.length : 0
        context.submitMark(mark)
        passed = mark >= Theme.passMark
        if (passed && courseItem.type !== 5 && courseItem.state !== 4)
            courseItem.state = 4 // Completed: opens the next activity
        questionLoader.source = ""
        phase = "result"
        resultPrimary.forceActiveFocus()
    }

    Component.onCompleted: if (phase === "intro") startButton.forceActiveFocus()

    // Intro.
    ColumnLayout {
        anchors.fill: parent
        visible: runner.phase === "intro"
        spacing: Theme.spacing
        PageHeader {
            Layout.fillWidth: true
            title: runner.title
            subtitle: runner.intro
        }
        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: introColumn.implicitHeight + 32
            ColumnLayout {
                id: introColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                Text {
                    text: runner.mode === "exam" ? qsTr("An exam: your answers are graded at the end.")
                        : runner.mode === "quiz" ? qsTr("A quiz: questions from this subject's exercises.")
                        : runner.mode === "practice" ? qsTr("Practice: questions on your weak points.")
                        : qsTr("An exercise: each answer is graded at once.")
                    font.pixelSize: Theme.body
                    color: Theme.text
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                }
                Text {
                    objectName: "lastMarkText"
                    text: runner.lastMark >= 0 ? qsTr("Your last mark: %1").arg(Theme.percent(runner.lastMark))
                                               : qsTr("Not attempted yet.")
                    font.pixelSize: Theme.body
                    color: Theme.textMuted
                }
                Text {
                    text: qsTr("You need %1 to complete it.").arg(Theme.percent(Theme.passMark))
                    visible: runner.mode !== "practice"
                    font.pixelSize: Theme.body
                    color: Theme.textMuted
                }
            }
        }
        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: howColumn.implicitHeight + 32
            ColumnLayout {
                id: howColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                Text {
                    text: qsTr("How it goes")
                    font.pixelSize: Theme.large
                    font.bold: true
                    color: Theme.text
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.StyledText
                    font.pixelSize: Theme.body
                    color: Theme.text
                    text: qsTr("Listening questions: the music plays, you pick the answer (or press its number key).<br>"
                             + "Answering questions: listen, wait for the count-in, and answer at the <b>NOW</b> cue: "
                             + "rhythms on the <b>%1</b>, melodies by singing into the microphone.")
                          .arg(runtime.settings && runtime.settings.input_default_clapping === "mic" ? qsTr("microphone (clap)") : qsTr("Space bar"))
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.small
                    color: Theme.textMuted
                    text: qsTr("Keys: Enter starts and goes on · Space taps · Esc stops · 1–9 choose an answer")
                }
                GradeLegend { Layout.fillWidth: true; visible: runner.feedback }
            }
        }
        RowLayout {
            TwButton {
                id: startButton
                objectName: "startRunButton"
                primary: true
                text: qsTr("Start")
                enabled: runner.context !== null && runtime.globals.interactionEnabled
                onClicked: runner.start()
            }
        }
        Item { Layout.fillHeight: true }
    }

    // Questions.
    ColumnLayout {
        anchors.fill: parent
        visible: runner.phase === "question"
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: runner.title
                font.pixelSize: Theme.large
                font.bold: true
                color: Theme.text
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Text {
                objectName: "questionCounter"
                text: qsTr("Question %1 of %2").arg(runner.index + 1).arg(runner.count)
                font.pixelSize: Theme.body
                color: Theme.textMuted
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, runner.count)
            value: runner.index
        }
        Loader {
            id: questionLoader
            objectName: "questionLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
        }
        Connections {
            target: questionLoader.item
            ignoreUnknownSignals: true
            function onAnswered(outcome) { runner.record(outcome) }
        }
    }

    // Result.
    ColumnLayout {
        anchors.fill: parent
        visible: runner.phase === "result"
        spacing: Theme.spacing
        PageHeader {
            Layout.fillWidth: true
            title: runner.title
            subtitle: runner.passed ? (runner.mode === "practice" ? qsTr("Well practised.") : qsTr("Completed: the next activity is open."))
                                    : qsTr("You need %1 to complete it. Try again!").arg(Theme.percent(Theme.passMark))
        }
        RowLayout {
            spacing: 24
            Text {
                objectName: "runMark"
                text: Theme.percent(runner.mark)
                font.pixelSize: Theme.huge
                font.bold: true
                color: runner.passed ? Theme.success : Theme.danger
            }
            Text {
                objectName: "ratingDeltaText"
                text: runner.context && runner.phase === "result" && runner.context.ratingDelta !== -1
                      ? qsTr("Rating %1%2").arg(runner.context.ratingDelta >= 0 ? "+" : "").arg(Math.round(runner.context.ratingDelta))
                      : ""
                font.pixelSize: Theme.large
                color: Theme.textMuted
            }
        }
        Text {
            text: qsTr("Answers")
            font.pixelSize: Theme.body
            font.bold: true
            color: Theme.text
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: runner.outcomes
                Rectangle {
                    width: outcomeText.implicitWidth + 16
                    height: 30
                    radius: 4
                    color: modelData >= 0.95 ? Theme.gradePerfect : modelData >= 0.7 ? Theme.gradeSlight
                         : modelData >= 0.45 ? Theme.gradeSevere : Theme.gradeWrong
                    Text {
                        id: outcomeText
                        anchors.centerIn: parent
                        text: (index + 1) + ": " + Theme.percent(modelData)
                        color: "white"
                        font.pixelSize: Theme.small
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            spacing: Theme.spacing
            TwButton {
                id: resultPrimary
                objectName: "continueButton"
                primary: runner.passed || runner.mode === "practice"
                text: runner.mode === "practice" ? qsTr("Back to practice")
                    : runner.passed ? qsTr("Continue") : qsTr("Back to the course")
                onClicked: {
                    if (runner.mode !== "practice" && runner.passed)
                        runtime.course.nextActivity()
                    else
                        runner.leave()
                }
            }
            TwButton {
                objectName: "tryAgainButton"
                primary: !runner.passed && runner.mode !== "practice"
                text: runner.mode === "practice" ? qsTr("Practise again") : qsTr("Try again")
                onClicked: {
                    if (runner.mode === "practice") {
                        runner.again()
                    } else {
                        runner.phase = "intro"
                        runner.start()
                    }
                }
            }
        }
    }
}
