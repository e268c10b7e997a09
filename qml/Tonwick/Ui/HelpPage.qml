import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// Help: what each kind of exercise asks, the keyboard shortcuts, and the full help pages in the
// browser.
Item {
    id: page
    objectName: "helpPage"
    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            width: Math.min(flick.width - 14, 860)
            spacing: Theme.spacing
            RowLayout {
                Layout.fillWidth: true
                PageHeader {
                    Layout.fillWidth: true
                    title: qsTr("Help")
                    subtitle: qsTr("The full guide opens in your browser.")
                }
                TwButton {
                    objectName: "openHelpButton"
                    primary: true
                    text: qsTr("Open the full guide")
                    onClicked: runtime.system.displayHelp()
                }
            }
            Card {
                Layout.fillWidth: true
                implicitHeight: topics.implicitHeight + 28
                Text {
                    id: topics
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: 14
                    wrapMode: Text.WordWrap
                    textFormat: Text.RichText
                    font.pixelSize: Theme.body
                    color: Theme.text
                    text: qsTr("<h3>Getting started</h3>"
                        + "<p>The <b>Course</b> leads you grade by grade. Each subject starts with a lesson; exercises open one after the other as you complete them (a mark of 60 % or more). Pass a grade's exam to open the next grade.</p>"
                        + "<h3>Exercises</h3>"
                        + "<p><b>Tapping and clapping</b>: listen, then after the count-in tap the rhythm on the Space bar (or clap into the microphone). <b>Singing</b>: listen, then sing the notes back. "
                        + "<b>Recognition</b>: listen and pick the answer; the notation appears afterwards. Every note is coloured by how it went.</p>"
                        + "<h3>Microphone</h3>"
                        + "<p>In Settings, choose your microphone, then run the microphone check once: level, calibration and timing.</p>")
                }
            }
            Card {
                Layout.fillWidth: true
                implicitHeight: keys.implicitHeight + 28
                ColumnLayout {
                    id: keys
                    objectName: "shortcutTable"
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: 14
                    spacing: 6
                    Text { text: qsTr("Keyboard shortcuts"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
                    Repeater {
                        model: [
                            [qsTr("Space"), qsTr("tap the rhythm while answering; press the focused button otherwise")],
                            [qsTr("Enter"), qsTr("start, or go on to the next question")],
                            [qsTr("Escape"), qsTr("stop the running question")],
                            [qsTr("1 … 9"), qsTr("choose an answer in recognition questions")],
                            [qsTr("Tab, Shift+Tab"), qsTr("move between controls")],
                            [qsTr("Ctrl+1 … Ctrl+4"), qsTr("Course, Practice, Statistics, Settings")],
                            [qsTr("F1"), qsTr("this help")]
                        ]
                        delegate: RowLayout {
                            Layout.fillWidth: true
                            spacing: 24
                            Text {
                                Layout.preferredWidth: 170
                                text: modelData[0]
                                font.pixelSize: Theme.body
                                font.bold: true
                                color: Theme.accent
                            }
                            Text {
                                Layout.fillWidth: true
                                text: modelData[1]
                                font.pixelSize: Theme.body
                                color: Theme.text
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
        }
    }
}
