import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// A lesson: a short text and example scores with play buttons. "Continue" completes the lesson,
// which opens the next activity.
Item {
    id: page
    objectName: "learningPage"
    // The lesson's title.
    property string title
    // A short rich text (a subset of HTML: p, b, i, ul, li).
    property string text
    // Examples to show and play: a list of { "caption": text, "gmn": score }.
    property var examples: []
    property QtObject courseItem: runtime.course.currentActivity
    signal leaveRequested()

    Component.onCompleted: continueButton.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing
        PageHeader {
            Layout.fillWidth: true
            title: page.title
        }
        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: body.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
            Keys.onUpPressed: flick.contentY = Math.max(0, flick.contentY - 60)
            Keys.onDownPressed: flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), flick.contentY + 60)
            ColumnLayout {
                id: body
                width: flick.width - 16
                spacing: Theme.spacing
                Text {
                    objectName: "lessonText"
                    Layout.fillWidth: true
                    text: page.text
                    textFormat: Text.RichText
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.body + 1
                    color: Theme.text
                    lineHeight: 1.15
                }
                Repeater {
                    model: page.examples
                    ScoreView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 190
                        caption: modelData.caption
                        playable: true
                        Component.onCompleted: gmnCode = modelData.gmn
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            TwButton {
                text: qsTr("\u2190 Previous")
                onClicked: runtime.course.previousActivity()
                enabled: runtime.globals.interactionEnabled
            }
            Item { Layout.fillWidth: true }
            TwButton {
                id: continueButton
                objectName: "continueButton"
                primary: true
                text: qsTr("Continue \u2192")
                enabled: runtime.globals.interactionEnabled
                onClicked: {
                    if (page.courseItem && page.courseItem.state !== 4)
                        page.courseItem.state = 4 // Completed: opens the next activity
                    runtime.course.nextActivity()
                }
            }
        }
    }
}
