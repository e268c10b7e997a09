import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// The course map: grades, their subjects and activities with their states, the current module's
// progress, "continue where I was", "unlock next grade" and "reset all progress".
Item {
    id: map
    objectName: "courseMapPage"
    // The learner picked an activity to open.
    signal openActivity(QtObject item)

    // Element states change in the framework without every item telling; bump this to re-read.
    property int revision: 0
    property QtObject shownGrade: null
    readonly property var grades: runtime.course.rootItem ? runtime.course.rootItem.children : []
    readonly property QtObject currentGrade: {
        revision
        var m = runtime.course.currentModule
        while (m && m.parent && m.parent.parent)
            m = m.parent
        return m
    }

    function refresh() { revision += 1 }
    function label(name) { return name.replace(/^(Exercise|Lesson):\s+/, "").replace(/\s+\d$/, "") }
    function kind(type) { return type === 2 ? qsTr("lesson") : type === 3 ? qsTr("exercise") : type === 4 ? qsTr("test") : "" }
    function anyLockedGrade() {
        var g = grades
        for (var i = 0; i < g.length; ++i)
            if (g[i].state === 1) return true
        return false
    }

    Connections {
        target: runtime.course
        function onModelChanged() { map.refresh() }
        function onCurrentActivityChanged() { map.refresh() }
        function onModuleCompletionPercentageChanged() { map.refresh() }
    }
    onVisibleChanged: if (visible && !shownGrade) shownGrade = currentGrade
    Component.onCompleted: shownGrade = currentGrade

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing

        // Where the learner is.
        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: 76
            color: Theme.accentSoft
            border.color: Theme.accent
            RowLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        objectName: "currentModuleText"
                        Layout.fillWidth: true
                        text: { map.revision; var m = runtime.course.currentModule
                                return m ? (m.parent && m.parent.parent ? m.parent.name + " · " : "") + m.name : "" }
                        font.pixelSize: Theme.large
                        font.bold: true
                        color: Theme.text
                        elide: Text.ElideRight
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        ProgressBar {
                            objectName: "moduleProgress"
                            Layout.fillWidth: true
                            from: 0
                            to: 100
                            value: runtime.course.moduleCompletionPercentage
                        }
                        Text {
                            text: qsTr("%1 % done").arg(runtime.course.moduleCompletionPercentage)
                            font.pixelSize: Theme.small
                            color: Theme.textMuted
                        }
                    }
                }
                TwButton {
                    id: continueButton
                    objectName: "continueCourseButton"
                    primary: true
                    Layout.maximumWidth: 330
                    text: { map.revision; var a = runtime.course.currentActivity
                            return a ? qsTr("Continue: %1").arg(map.label(a.name)) : qsTr("Continue") }
                    enabled: runtime.course.currentActivity !== null && runtime.globals.interactionEnabled
                    onClicked: map.openActivity(runtime.course.currentActivity)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacing

            // The grades.
            ColumnLayout {
                Layout.preferredWidth: 190
                Layout.maximumWidth: 190
                Layout.fillHeight: true
                spacing: 6
                Repeater {
                    model: map.grades
                    TwButton {
                        objectName: "grade_" + modelData.name
                        Layout.fillWidth: true
                        readonly property int st: { map.revision; return modelData.state }
                        text: modelData.name + (st === 1 ? qsTr(" (locked)") : st === 4 ? " \u2713" : "")
                        primary: map.shownGrade === modelData
                        onClicked: map.shownGrade = modelData
                    }
                }
                Item { Layout.fillHeight: true }
                TwButton {
                    objectName: "unlockGradeButton"
                    Layout.fillWidth: true
                    text: qsTr("Unlock next grade")
                    font.pixelSize: Theme.small
                    enabled: { map.revision; return map.anyLockedGrade() && runtime.globals.interactionEnabled }
                    onClicked: runtime.course.unlockNextGrade()
                }
                TwButton {
                    objectName: "resetProgressButton"
                    Layout.fillWidth: true
                    text: qsTr("Reset all progress…")
                    font.pixelSize: Theme.small
                    enabled: runtime.globals.interactionEnabled
                    onClicked: resetDialog.open()
                }
            }

            // The shown grade: its subjects and their activities.
            Flickable {
                id: flick
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: width
                contentHeight: gradeColumn.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                ColumnLayout {
                    id: gradeColumn
                    width: flick.width - 14
                    spacing: Theme.spacing
                    Text {
                        objectName: "shownGradeTitle"
                        text: map.shownGrade ? map.shownGrade.name : ""
                        font.pixelSize: Theme.title
                        font.bold: true
                        color: Theme.text
                    }
                    Text {
                        visible: { map.revision; return map.shownGrade !== null && map.shownGrade.state === 1 }
                        text: qsTr("This grade is locked: pass the exam of the grade before it, or unlock it.")
                        font.pixelSize: Theme.body
                        color: Theme.textMuted
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: Math.max(1, Math.floor(gradeColumn.width / 205))
                        columnSpacing: Theme.spacing
                        rowSpacing: Theme.spacing
                        Repeater {
                            model: map.shownGrade ? map.shownGrade.children : []
                            Card {
                                id: subjectCard
                                readonly property bool isModule: modelData.type === 1
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredWidth: 200
                                implicitHeight: subjectColumn.implicitHeight + 16
                                ColumnLayout {
                                    id: subjectColumn
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    anchors.margins: 8
                                    spacing: 4
                                    RowLayout {
                                        Layout.fillWidth: true
                                        visible: subjectCard.isModule
                                        Text {
                                            Layout.fillWidth: true
                                            text: modelData.name
                                            font.pixelSize: Theme.large
                                            font.bold: true
                                            color: Theme.text
                                            elide: Text.ElideRight
                                        }
                                        StateBadge { itemState: { map.revision; return modelData.state } }
                                    }
                                    Repeater {
                                        model: subjectCard.isModule ? modelData.children : [modelData]
                                        ItemDelegate {
                                            id: row
                                            objectName: "activity_" + modelData.name
                                            readonly property int st: { map.revision; return modelData.state }
                                            readonly property bool cur: { map.revision; return runtime.course.currentActivity === modelData }
                                            Layout.fillWidth: true
                                            implicitHeight: 46
                                            enabled: st !== 1 && runtime.globals.interactionEnabled
                                            focusPolicy: Qt.StrongFocus
                                            Keys.onReturnPressed: clicked()
                                            onClicked: map.openActivity(modelData)
                                            background: Rectangle {
                                                radius: 4
                                                color: row.cur ? Theme.accentSoft : row.hovered ? Theme.surfaceAlt : "transparent"
                                                border.color: row.visualFocus ? Theme.accent : (row.cur ? Theme.accent : "transparent")
                                                border.width: row.visualFocus ? 2 : 1
                                            }
                                            contentItem: RowLayout {
                                                spacing: 8
                                                Item {
                                                    Layout.preferredWidth: 20
                                                    Layout.preferredHeight: 20
                                                    LockIcon { anchors.centerIn: parent; visible: row.st === 1 && !row.cur }
                                                    Text {
                                                        anchors.centerIn: parent
                                                        visible: row.st !== 1 || row.cur
                                                        text: row.cur ? "\u25B6" : row.st === 4 ? "\u2713" : "\u25CB"
                                                        color: row.cur ? Theme.accent : row.st === 4 ? Theme.success : Theme.textMuted
                                                        font.pixelSize: Theme.body
                                                    }
                                                }
                                                ColumnLayout {
                                                    spacing: 0
                                                    Layout.fillWidth: true
                                                    Text {
                                                        Layout.fillWidth: true
                                                        text: map.label(modelData.name)
                                                        font.pixelSize: Theme.body
                                                        color: row.st === 1 ? Theme.textMuted : Theme.text
                                                        elide: Text.ElideRight
                                                    }
                                                    Text {
                                                        text: map.kind(modelData.type) + " · " + (row.cur ? qsTr("current") : row.st === 1 ? qsTr("locked")
                                                            : row.st === 4 ? qsTr("completed") : qsTr("open"))
                                                        font.pixelSize: Theme.small
                                                        color: row.cur ? Theme.accent : Theme.textMuted
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: resetDialog
        objectName: "resetDialog"
        modal: true
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 460)
        title: qsTr("Reset all progress?")
        font.pixelSize: Theme.large
        standardButtons: Dialog.Yes | Dialog.No
        Text {
            width: resetDialog.availableWidth
            text: qsTr("Every mark, answer and rating is deleted and the course starts again at the first grade. This cannot be undone.")
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.body
            color: Theme.text
        }
        onOpened: standardButton(Dialog.No).forceActiveFocus()
        onAccepted: { runtime.course.resetAllState(); map.refresh(); map.shownGrade = map.currentGrade }
    }
}
