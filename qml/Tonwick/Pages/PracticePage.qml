import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// Practice: the learner picks the skills to drill (the recommended ones come preselected,
// locked ones cannot be picked), sets how many questions, and starts a run drawn towards the
// weak points.
Item {
    id: page
    objectName: "practicePage"
    // The shell may hand over the course item it opened; practice always runs the practice
    // facade's own activity.
    property QtObject courseItem: null
    signal leaveRequested()

    property bool running: false
    // item name → selected
    property var selection: ({})
    property int selectedCount: 0

    function reload() {
        stale = false
        runtime.practice.load()
        var sel = {}
        var groups = runtime.practice.model
        for (var g = 0; g < groups.length; ++g) {
            var items = groups.get(g).itemModel
            for (var i = 0; i < items.length; ++i) {
                var row = items.get(i)
                sel[row.itemName] = row.itemSelected && !row.itemLocked
            }
        }
        selection = sel
        countSelected()
    }
    // "minor thirds: 40 %, tritones: 50 %", a figure never parted from its sign.
    function weakSpots(variants) {
        var parts = []
        for (var i = 0; i < variants.length; ++i)
            parts.push(qsTr("%1: %2\u00a0%").arg(variants[i].label).arg(variants[i].percent))
        return parts.join(", ")
    }
    function countSelected() {
        var n = 0
        for (var k in selection)
            if (selection[k]) ++n
        selectedCount = n
    }
    function begin() {
        if (selectedCount === 0)
            return
        runtime.practice.prepare(countBox.value, true)
        running = true
        runnerLoader.active = true
        runnerLoader.item.start()
    }

    function finishRun() {
        running = false
        runnerLoader.active = false
        runtime.practice.updateStats()
        reload()
    }
    function runAgain() {
        runnerLoader.active = false
        begin()
    }

    // The catalogue is rebuilt when the learner's results may have changed since it was built.
    property bool stale: false
    Connections {
        target: runtime.course
        function onModelChanged() { page.stale = true }
        function onModuleCompletionPercentageChanged() { page.stale = true }
        function onCurrentActivityChanged() { page.stale = true }
    }
    onVisibleChanged: if (visible && !running && stale) reloadSoon.restart()
    Timer { id: reloadSoon; interval: 1; onTriggered: page.reload() }
    Component.onCompleted: { reload(); startButton.forceActiveFocus() }

    ColumnLayout {
        anchors.fill: parent
        visible: !page.running
        spacing: Theme.spacing
        RowLayout {
            Layout.fillWidth: true
            PageHeader {
                Layout.fillWidth: true
                title: qsTr("Practice")
                subtitle: qsTr("Choose what to drill. Your weak points come preselected.")
            }
            Column {
                Text {
                    objectName: "practiceStats"
                    text: qsTr("Sessions: %1   Rating: %2").arg(runtime.practice.totalSessions).arg(runtime.practice.totalSkillPoints)
                    font.pixelSize: Theme.body
                    color: Theme.text
                }
                Text {
                    text: runtime.practice.lastPracticePoints !== -1 && runtime.practice.totalSessions > 0
                          ? qsTr("Last practice: %1 (%2%3)").arg(Qt.formatDate(runtime.practice.lastPracticeDate, Qt.DefaultLocaleShortDate))
                              .arg(runtime.practice.lastPracticePoints >= 0 ? "+" : "").arg(runtime.practice.lastPracticePoints)
                          : qsTr("No practice yet")
                    font.pixelSize: Theme.small
                    color: Theme.textMuted
                }
            }
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: groupsRow.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            RowLayout {
                id: groupsRow
                width: flick.width - 14
                spacing: Theme.spacing
                Repeater {
                    model: runtime.practice.model
                    Card {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 100
                        implicitHeight: groupColumn.implicitHeight + 20
                        ColumnLayout {
                            id: groupColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 10
                            spacing: 2
                            Text {
                                text: model.groupName
                                font.pixelSize: Theme.large
                                font.bold: true
                                color: Theme.text
                            }
                            Repeater {
                                model: itemModel
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    CheckBox {
                                        id: box
                                        objectName: "practiceItem_" + model.itemName
                                        Layout.fillWidth: true
                                        text: model.itemLocked ? model.itemName + qsTr(" (locked)") : model.itemName
                                        font.pixelSize: Theme.body
                                        enabled: !model.itemLocked
                                        checked: page.selection[model.itemName] === true
                                        Keys.onReturnPressed: toggle()
                                        onToggled: {
                                            model.itemSelected = checked
                                            var s = page.selection
                                            s[model.itemName] = checked
                                            page.selection = s
                                            page.countSelected()
                                        }
                                    }
                                    ProgressBar {
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 40
                                        Layout.rightMargin: 8
                                        from: 0
                                        to: 1
                                        value: model.itemProgress
                                        enabled: !model.itemLocked
                                    }
                                    // Why it is recommended: its weakest variants and how
                                    // well they went lately.
                                    Text {
                                        objectName: "practiceExplanation_" + model.itemName
                                        visible: model.itemWeakVariants.length > 0
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 40
                                        Layout.rightMargin: 8
                                        Layout.topMargin: 2
                                        text: qsTr("Weakest: %1").arg(page.weakSpots(model.itemWeakVariants))
                                        wrapMode: Text.WordWrap
                                        font.pixelSize: Theme.small
                                        color: Theme.textMuted
                                        Accessible.name: qsTr("Recommended because of: %1").arg(model.itemExplanation)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            Text {
                text: qsTr("Questions:")
                font.pixelSize: Theme.body
                color: Theme.text
            }
            SpinBox {
                id: countBox
                objectName: "practiceCount"
                from: 3
                to: 40
                value: 10
                editable: true
                font.pixelSize: Theme.body
            }
            Text {
                text: page.selectedCount === 0 ? qsTr("Pick at least one skill.")
                                               : qsTr("%1 skills picked").arg(page.selectedCount)
                font.pixelSize: Theme.body
                color: Theme.textMuted
                Layout.fillWidth: true
            }
            TwButton {
                id: startButton
                objectName: "startPracticeButton"
                primary: true
                text: qsTr("Start")
                enabled: page.selectedCount > 0 && runtime.globals.interactionEnabled
                onClicked: page.begin()
            }
        }
    }

    Loader {
        id: runnerLoader
        anchors.fill: parent
        active: false
        visible: page.running
        sourceComponent: QuestionRunner {
            courseItem: runtime.practice.activity
            mode: "practice"
            preloaded: true
            title: qsTr("Practice")
            onLeave: Qt.callLater(page.finishRun)
            onAgain: Qt.callLater(page.runAgain)
        }
    }
}
