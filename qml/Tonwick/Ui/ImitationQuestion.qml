import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick 1.0
import Tonwick.Ui 1.0

// One imitation question: the score, Start, the count-in, a clear "now" cue, the input level
// while capturing, each note coloured as it is graded, then the mark and per-note outcomes.
// Space taps the rhythm, Escape stops, Enter starts or goes on.
Item {
    id: q
    objectName: "imitationQuestion"
    // The question's attribute map (the engine's settings).
    property var question: ({})
    // False in exams: no grade is shown until the end of the run.
    property bool showFeedback: true
    property bool lastQuestion: false
    // The learner moved on with this question's outcome.
    signal answered(real outcome)

    // ready → listen → prepare → answer → done
    property string phase: "ready"
    property int countIn: 0
    property real outcome: -1
    property bool holdsLock: false
    readonly property bool running: phase === "listen" || phase === "prepare" || phase === "answer"
    readonly property bool sightReading: question.sightReading === true
    readonly property int captureType: question.captureType || 1
    readonly property string inputKind: captureType === 1 ? "clapping" : captureType === 2 ? "singing" : "playing"
    readonly property string inputSource: runtime.settings ? String(runtime.settings["input_default_" + inputKind]) : "mic"
    readonly property bool usesKeyboard: inputSource === "keyboard"
    // Sung or played answers from the microphone: the pitch is traced over the graded answer.
    readonly property bool tracesPitch: captureType !== 1 && !usesKeyboard
    // Rhythm answers: each note's timing under the graded answer.
    readonly property bool showsTiming: captureType === 1
    readonly property string what: usesKeyboard ? qsTr("tap the Space bar")
                                  : captureType === 1 ? qsTr("clap or tap into the microphone")
                                  : captureType === 2 ? qsTr("sing into the microphone") : qsTr("play or sing it back")

    function lock() { if (!holdsLock) { holdsLock = true; runtime.globals.pushLock() } }
    function unlock() { if (holdsLock) { holdsLock = false; runtime.globals.popLock() } }

    function begin() {
        deviceProblem = ""
        outcome = -1
        countIn = 0
        inputView.gmnCode = question.answerGmn
        engine.settings = question
        lock()
        phase = "listen"
        watchdog.restart()
        engine.start()
        keyCatcher.forceActiveFocus()
    }
    // Every sign of life from the running question restarts the watchdog.
    function alive() { if (running) watchdog.restart() }
    function stopRun() {
        watchdog.stop()
        engine.abort()
        engine.reset()
        capturing = false
        unlock()
        phase = "ready"
        primary.forceActiveFocus()
    }
    function tap() {
        if (running)
            engine.handleKeyPress()
    }

    Component.onCompleted: {
        // The settings first: a sung question is shown moved into the learner's voice range.
        if (question.captureType !== undefined)
            engine.settings = question
        questionView.gmnCode = question.questionGmn
        answerView.gmnCode = question.answerGmn
        inputView.gmnCode = question.answerGmn
        primary.forceActiveFocus()
    }
    Component.onDestruction: { if (running) engine.abort(); unlock() }

    ImitationQuestionEngine {
        id: engine
        objectName: "imitationEngine"
        questionScore: questionView.score
        answerScore: answerView.score
        inputScore: inputView.score
        onStarted: { q.countIn = 0; q.phase = "listen"; q.alive() }
        onPlaybackBegin: { q.countIn = 0; q.alive() }
        onPlaybackEnd: q.alive()
        onCountInBeat: { q.countIn = index; q.alive() }
        onPreCapture: { q.countIn = 0; q.phase = "prepare"; q.alive() }
        onCaptureBegin: { q.capturing = true; q.alive() }
        onUserInputBegin: { q.phase = "answer"; q.alive() }
        onUserInputEnd: q.alive()
        onCaptureEnd: { q.capturing = false; q.alive() }
        onFinished: {
            watchdog.stop()
            q.capturing = false
            q.outcome = score
            q.phase = "done"
            q.unlock()
            primary.forceActiveFocus()
        }
    }
    PitchTraceController {
        id: traceController
        objectName: "pitchTraceController"
        engine: engine
        view: pitchTrace
        enabled: q.tracesPitch && q.showFeedback
    }
    TimingController {
        objectName: "timingController"
        engine: engine
        view: timingView
    }
    property bool capturing: false
    // Why the last run stopped on its own; empty when it did not.
    property string deviceProblem: ""

    // A sound device that stops mid-question sends no further sign: without one for longer
    // than any pause of the timeline, the question is stopped and the learner told why.
    Timer {
        id: watchdog
        interval: Math.max(10, 2 * questionView.score.duration) * 1000 + 8000
        onTriggered: {
            if (!q.running)
                return
            q.stopRun()
            q.deviceProblem = qsTr("The sound stopped before the question ended. Check the devices in Settings, then press Start again.")
        }
    }

    // Keyboard: Space taps while a question runs; Escape stops it.
    Item {
        id: keyCatcher
        focus: true
        Keys.onSpacePressed: { if (!event.isAutoRepeat) q.tap(); event.accepted = true }
        Keys.onEscapePressed: if (q.running) q.stopRun()
    }
    Shortcut {
        sequence: "Space"
        enabled: q.running
        autoRepeat: false
        onActivated: q.tap()
    }
    Shortcut {
        sequence: "Escape"
        enabled: q.running
        onActivated: q.stopRun()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing

        Text {
            objectName: "questionPrompt"
            Layout.fillWidth: true
            text: q.question.prompt || qsTr("Listen, then answer.")
            font.pixelSize: Theme.large
            color: Theme.text
            wrapMode: Text.WordWrap
        }

        Text {
            objectName: "transpositionNote"
            Layout.fillWidth: true
            visible: engine.transposition !== 0
            text: {
                var shift = engine.transposition
                var steps = Math.abs(shift)
                if (steps === 0)
                    return ""
                var by = steps % 12 !== 0 ? (steps === 1 ? qsTr("a semitone") : qsTr("%1 semitones").arg(steps))
                       : steps === 12 ? qsTr("an octave") : qsTr("%1 octaves").arg(steps / 12)
                return shift < 0 ? qsTr("Moved down %1 to suit your voice.").arg(by)
                                 : qsTr("Moved up %1 to suit your voice.").arg(by)
            }
            font.pixelSize: Theme.small
            color: Theme.textMuted
        }

        // The score area: the question (or, when reading, the answer); while answering and
        // afterwards the graded answer.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 150
            ScoreView {
                id: questionView
                anchors.fill: parent
                visible: !q.sightReading && !inputView.visible
            }
            ScoreView {
                id: answerView
                anchors.fill: parent
                visible: q.sightReading && !inputView.visible
            }
            ScoreView {
                id: inputView
                objectName: "gradedScore"
                anchors.fill: parent
                visible: q.showFeedback && (q.phase === "answer" || q.phase === "done")
                // Larger than the question: the feedback is drawn over and under it.
                maxScale: 9
                footerHeight: q.showsTiming ? Math.min(150, Math.max(80, height * 0.38)) : 0
                overlays: [
                    PitchTrace {
                        id: pitchTrace
                        objectName: "pitchTrace"
                        anchors.fill: parent
                        score: inputView.score
                        visible: q.tracesPitch
                    },
                    TimingView {
                        id: timingView
                        objectName: "timingView"
                        y: parent.height + 4
                        width: parent.width
                        height: inputView.footerHeight - 8
                        score: inputView.score
                        visible: q.showsTiming
                    }
                ]
            }
        }

        // Cue line: the count-in, the "now" cue, the level.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            spacing: 20
            CountInDots {
                beats: Math.max(1, questionView.score.beatsPerMeasure)
                filled: q.countIn
                visible: q.running
            }
            Text {
                objectName: "phaseText"
                Layout.fillWidth: true
                text: q.phase === "ready" && q.deviceProblem.length > 0 ? q.deviceProblem
                    : q.phase === "ready" ? qsTr("Press Start when you are ready; then %1.").arg(q.what)
                    : q.phase === "listen" ? qsTr("Listen…")
                    : q.phase === "prepare" ? qsTr("Get ready to %1…").arg(q.what)
                    : q.phase === "answer" ? qsTr("NOW: %1").arg(q.what)
                    : !q.showFeedback ? qsTr("Answer recorded.")
                    : q.outcome >= 0.95 ? qsTr("Excellent!")
                    : q.outcome >= Theme.passMark ? qsTr("Good. Retry to make every note green.")
                    : qsTr("Listen again, then Retry: the colours show which notes to fix.")
                font.pixelSize: q.phase === "answer" ? Theme.title : Theme.large
                font.bold: q.phase === "answer"
                color: q.phase === "answer" ? Theme.accent : q.deviceProblem.length > 0 ? Theme.danger : Theme.textMuted
                wrapMode: Text.WordWrap
            }
            Rectangle {
                objectName: "nowCue"
                visible: q.phase === "answer"
                width: 44; height: 44; radius: 22
                color: Theme.accent
                Text { anchors.centerIn: parent; text: "\u25CF"; color: "white"; font.pixelSize: Theme.large }
            }
            // Only microphone answers load the meter (and open its capture).
            Loader {
                id: micLevel
                source: q.usesKeyboard ? "" : "MicLevel.qml"
                visible: q.running && status === Loader.Ready
                Layout.preferredWidth: 200
                Layout.preferredHeight: 16
            }
            Binding {
                target: micLevel.item
                when: micLevel.status === Loader.Ready
                property: "running"
                value: q.capturing
            }
        }

        // The result: mark and per-note outcomes.
        ColumnLayout {
            Layout.fillWidth: true
            visible: q.phase === "done" && q.showFeedback
            spacing: 6
            RowLayout {
                spacing: 16
                Text {
                    objectName: "questionMark"
                    text: q.outcome >= 0 ? Theme.percent(q.outcome) : ""
                    font.pixelSize: Theme.title
                    font.bold: true
                    color: q.outcome >= 0.8 ? Theme.gradePerfect : q.outcome >= 0.5 ? Theme.gradeSlight : Theme.gradeWrong
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        objectName: "outcomeRepeater"
                        model: engine.outcomeModel
                        Rectangle {
                            width: noteLabel.implicitWidth + 14
                            height: 28
                            radius: 4
                            color: Theme.gradeColor(model.outcome)
                            Text {
                                id: noteLabel
                                anchors.centerIn: parent
                                text: (index + 1) + " " + Theme.gradeGlyph(model.outcome) + " " + Theme.gradeText(model.outcome)
                                color: "white"
                                font.pixelSize: Theme.small
                            }
                        }
                    }
                }
            }
            GradeLegend { Layout.fillWidth: true }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            TwButton {
                id: primary
                objectName: "imitationPrimaryButton"
                primary: true
                text: q.running ? qsTr("Stop (Esc)")
                    : q.phase === "done" ? (q.lastQuestion ? qsTr("Finish") : qsTr("Next"))
                    : qsTr("Start")
                onClicked: {
                    if (q.running) q.stopRun()
                    else if (q.phase === "done") q.answered(q.outcome)
                    else q.begin()
                }
            }
            TwButton {
                objectName: "retryButton"
                text: qsTr("Retry")
                visible: q.phase === "done" && q.showFeedback
                onClicked: q.begin()
            }
            Item { Layout.fillWidth: true }
            TwButton {
                text: qsTr("\u25B6 Hear the question")
                visible: !q.running && !q.sightReading
                enabled: runtime.globals.interactionEnabled || questionView.score.playing
                onClicked: questionView.score.playing ? questionView.score.stop() : questionView.score.play()
            }
        }
    }
}
