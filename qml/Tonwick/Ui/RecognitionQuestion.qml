import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// One recognition question: play (and replay) the music, answer with a choice button (or its
// digit key), see at once whether it was right; after a wrong choice the right one is shown.
Item {
    id: q
    objectName: "recognitionQuestion"
    property var question: ({})
    property bool showFeedback: true
    property bool lastQuestion: false
    signal answered(real outcome)

    property string chosen: ""
    readonly property bool done: chosen.length > 0
    readonly property bool correct: done && chosen === question.answer
    readonly property var choices: question.choices || []

    function choose(text) {
        if (done || !text)
            return
        if (view.score.playing)
            view.score.stop()
        chosen = text
        next.forceActiveFocus()
    }

    Component.onCompleted: {
        view.gmnCode = question.gmn
        playSoon.start()
    }
    Timer {
        id: playSoon
        interval: 250
        onTriggered: if (!q.done && runtime.globals.interactionEnabled) view.score.play()
    }
    Component.onDestruction: if (view.score.playing) view.score.stop()

    Repeater {
        model: Math.min(9, q.choices.length)
        Item {
            Shortcut {
                sequence: String(index + 1)
                enabled: !q.done
                onActivated: q.choose(q.choices[index])
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing

        Text {
            objectName: "questionPrompt"
            Layout.fillWidth: true
            text: q.question.prompt || qsTr("What do you hear?")
            font.pixelSize: Theme.large
            color: Theme.text
            wrapMode: Text.WordWrap
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            ScoreView {
                id: view
                anchors.fill: parent
                playable: true
                score.visible: q.question.showScore === true || (q.done && q.showFeedback)
            }
            Text {
                anchors.centerIn: parent
                visible: !view.score.visible
                text: qsTr("Listen. The notation appears after you answer.")
                color: Theme.textMuted
                font.pixelSize: Theme.body
            }
        }

        Flow {
            objectName: "choices"
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: q.choices
                TwButton {
                    objectName: "choice" + index
                    text: (index < 9 ? (index + 1) + "   " : "") + (q.done && q.showFeedback && modelData === q.question.answer ? "\u2713 " : "")
                          + (q.done && q.showFeedback && modelData === q.chosen && !q.correct ? "\u2717 " : "") + modelData
                    // Stays enabled once answered so that the colours of the feedback show.
                    focusPolicy: q.done ? Qt.NoFocus : Qt.StrongFocus
                    tint: !q.done ? Theme.surface
                        : !q.showFeedback ? (modelData === q.chosen ? Theme.accentSoft : Theme.surface)
                        : modelData === q.question.answer ? "#c8ecd0"
                        : modelData === q.chosen ? "#f6c9c9" : Theme.surface
                    onClicked: q.choose(modelData)
                }
            }
        }

        Text {
            objectName: "feedbackText"
            Layout.fillWidth: true
            visible: q.done
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.large
            color: !q.showFeedback ? Theme.textMuted : q.correct ? Theme.success : Theme.danger
            text: !q.showFeedback ? qsTr("Answer recorded.")
                : q.correct ? "\u2713 " + qsTr("Right!") + (q.question.explanation ? "  " + q.question.explanation : "")
                : "\u2717 " + qsTr("Not quite: the answer is \u201C%1\u201D.").arg(q.question.answer)
                  + (q.question.explanation ? "  " + q.question.explanation : "")
        }

        RowLayout {
            Layout.fillWidth: true
            TwButton {
                id: next
                objectName: "recognitionNextButton"
                primary: true
                enabled: q.done
                text: q.lastQuestion ? qsTr("Finish") : qsTr("Next")
                onClicked: q.answered(q.correct ? 1.0 : 0.0)
            }
            Item { Layout.fillWidth: true }
            Text {
                text: qsTr("Keys 1–%1 choose").arg(Math.min(9, q.choices.length))
                color: Theme.textMuted
                font.pixelSize: Theme.small
            }
        }
    }
}
