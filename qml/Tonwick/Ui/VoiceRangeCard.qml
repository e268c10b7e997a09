import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// The voice range step of the microphone check: the learner holds a low note, then a high note
// (or glides slowly between them); sung questions are then moved into that range. A strip from
// C2 to C6 shows the range found and the note heard at the moment.
Card {
    id: card
    objectName: "voiceRangeCard"
    readonly property QtObject calibrator: runtime.calibration.voiceRange
    readonly property string step: calibrator.step
    readonly property bool listening: step === "low" || step === "high"
    readonly property int storedLow: runtime.settings.voice_range_low
    readonly property int storedHigh: runtime.settings.voice_range_high
    readonly property bool stored: storedLow > 0 && storedHigh > storedLow
    // What the strip shows: this measurement while it runs, else the stored range.
    readonly property int shownLow: listening ? calibrator.lowNote : (stored ? storedLow : 0)
    readonly property int shownHigh: listening ? calibrator.highNote : (stored ? storedHigh : 0)
    readonly property int firstKey: 36 // C2
    readonly property int lastKey: 84  // C6

    function keyName(key) {
        var names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
        return key > 0 ? names[key % 12] + (Math.floor(key / 12) - 1) : ""
    }
    function stop() { if (listening) calibrator.cancel() }

    implicitHeight: rangeColumn.implicitHeight + 28

    ColumnLayout {
        id: rangeColumn
        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
        anchors.margins: 14
        spacing: 8
        Text { text: qsTr("5. Voice range"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
        Text {
            objectName: "voiceRangePrompt"
            Layout.fillWidth: true
            text: card.step === "low" ? qsTr("Sing your lowest comfortable note and hold it steady for a second. Then press Next.")
                : card.step === "high" ? qsTr("Now sing your highest comfortable note and hold it. Then press Done.")
                : qsTr("Hold your lowest comfortable note, then your highest (or glide slowly from one to the other). Sung questions are then moved into your range.")
            font.pixelSize: Theme.body
            color: card.listening ? Theme.text : Theme.textMuted
            font.bold: card.listening
            wrapMode: Text.WordWrap
        }
        RowLayout {
            spacing: 16
            TwButton {
                objectName: "voiceRangeButton"
                primary: true
                text: !card.listening ? qsTr("Measure my range")
                    : card.step === "low" ? qsTr("Next: high note") : qsTr("Done")
                onClicked: {
                    if (!card.listening) card.calibrator.start()
                    else if (card.step === "low") card.calibrator.next()
                    else card.calibrator.finish()
                }
            }
            TwButton {
                objectName: "voiceRangeCancel"
                text: qsTr("Cancel")
                visible: card.listening
                onClicked: card.calibrator.cancel()
            }
            TwButton {
                objectName: "voiceRangeForget"
                text: qsTr("Forget my range")
                visible: !card.listening && card.stored
                onClicked: card.calibrator.forget()
            }
            Text {
                objectName: "voiceRangeHeard"
                Layout.fillWidth: true
                visible: card.listening
                text: !card.calibrator.capturing ? qsTr("Opening the microphone…")
                    : card.calibrator.heardName.length > 0 ? qsTr("Hearing %1").arg(card.calibrator.heardName) : qsTr("Listening…")
                font.pixelSize: Theme.large
                font.bold: true
                color: Theme.accent
            }
        }

        // The strip: one cell per key from C2 to C6, the range filled, the heard note marked.
        Item {
            objectName: "voiceRangeStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 46
            readonly property real cell: width / (card.lastKey - card.firstKey + 1)
            Row {
                id: cells
                anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                height: 26
                Repeater {
                    model: card.lastKey - card.firstKey + 1
                    Rectangle {
                        readonly property int key: card.firstKey + index
                        readonly property bool black: [1, 3, 6, 8, 10].indexOf(key % 12) >= 0
                        readonly property bool inRange: card.shownLow > 0 && key >= card.shownLow && key <= Math.max(card.shownLow, card.shownHigh)
                        width: cells.width / (card.lastKey - card.firstKey + 1)
                        height: cells.height
                        color: inRange ? (black ? Qt.darker(Theme.accent, 1.3) : Theme.accent) : (black ? "#c9ced6" : "#eef1f5")
                        Rectangle { // octave line at each C
                            width: 1; height: parent.height
                            color: "#8a93a0"
                            visible: parent.key % 12 === 0
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 8; height: 8; radius: 4
                            color: Theme.danger
                            visible: card.listening && card.keyName(parent.key) === card.calibrator.heardName
                        }
                    }
                }
            }
            Repeater {
                model: 5 // C2 .. C6
                Text {
                    x: Math.min(parent.width - width, index * 12 * parent.cell)
                    y: 30
                    text: "C" + (index + 2)
                    font.pixelSize: Theme.small
                    color: Theme.textMuted
                }
            }
        }

        Text {
            objectName: "voiceRangeResult"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.body
            text: card.calibrator.failReason.length > 0 ? "\u2717 " + card.calibrator.failReason
                : card.listening ? (card.shownLow > 0 ? qsTr("Held so far: %1 to %2").arg(card.keyName(card.shownLow)).arg(card.keyName(card.shownHigh)) : "")
                : card.stored ? qsTr("\u2713 Your range: %1 to %2. Sung questions are moved into it.").arg(card.keyName(card.storedLow)).arg(card.keyName(card.storedHigh))
                : qsTr("Not measured: sung questions are shown as written.")
            color: card.calibrator.failReason.length > 0 ? Theme.danger : card.stored && !card.listening ? Theme.success : Theme.textMuted
        }
    }
}
