import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtCharts 2.3
import Tonwick.Ui 1.0

// Statistics: the rating over time, the three skill ratings, and the quiz and exam marks.
Item {
    id: stats
    objectName: "statisticsPage"
    property int newestRating: 0
    property int ratingCount: 0
    // Points drawn in the rating chart (the start at 0 and one per result).
    property int ratingPoints: 0

    function reload() {
        // Reading a model property rebuilds it from the store.
        var progress = runtime.stats.progress
        ratingLine.clear()
        var top = 10
        var n = progress.length
        for (var i = 0; i < n; ++i) {
            var row = progress.get(i)
            ratingLine.append(row.timestamp, row.value)
            top = Math.max(top, row.value)
        }
        ratingCount = Math.max(0, n - 1)
        ratingPoints = ratingLine.count
        newestRating = n > 0 ? progress.get(n - 1).value : 0
        ratingX.max = Math.max(1, n - 1)
        ratingX.tickCount = Math.min(6, Math.max(2, n))
        ratingY.max = Math.ceil(top * 1.15 / 10) * 10
        ratingY.applyNiceNumbers()

        var skills = runtime.stats.skills
        var names = [], values = []
        var best = 10
        for (var s = 0; s < skills.length; ++s) {
            var r = skills.get(s)
            names.push(r.subject)
            values.push(r.value)
            best = Math.max(best, r.value)
        }
        skillAxis.categories = names
        skillBars.values = values
        skillY.max = Math.ceil(best * 1.15 / 10) * 10
        skillY.applyNiceNumbers()

        quizModel.fill(runtime.stats.quizMarks)
        examModel.fill(runtime.stats.examMarks)
    }
    // The page shows at once; the figures are read from the store right after.
    onVisibleChanged: if (visible) reloadSoon.restart()
    Timer { id: reloadSoon; interval: 1; onTriggered: stats.reload() }
    Component.onCompleted: reload()

    component MarkModel: ListModel {
        // The facade's first row carries no data: skip it.
        function fill(source) {
            clear()
            for (var i = 0; i < source.length; ++i) {
                var r = source.get(i)
                if (r.timestamp === undefined || r.timestamp === null || r.timestamp === "")
                    continue
                append({ when: String(r.timestamp), grade: String(r.grade || ""), subject: String(r.subject || ""), value: Number(r.value) })
            }
        }
    }
    MarkModel { id: quizModel }
    MarkModel { id: examModel }

    component MarkTable: Card {
        id: table
        property alias model: list.model
        property string heading
        property bool withSubject: true
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 4
            Text {
                text: table.heading
                font.pixelSize: Theme.large
                font.bold: true
                color: Theme.text
            }
            Text {
                visible: list.count === 0
                text: qsTr("No marks yet.")
                font.pixelSize: Theme.body
                color: Theme.textMuted
            }
            ListView {
                id: list
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ScrollBar.vertical: ScrollBar {}
                delegate: RowLayout {
                    width: list.width - 12
                    height: 28
                    Text {
                        text: model.grade + (table.withSubject ? " · " + model.subject : "")
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        font.pixelSize: Theme.small
                        color: Theme.text
                    }
                    Text {
                        text: model.when
                        font.pixelSize: Theme.small
                        color: Theme.textMuted
                    }
                    Text {
                        text: model.value < 0 ? qsTr("aborted") : model.value + " %"
                        Layout.preferredWidth: 64
                        horizontalAlignment: Text.AlignRight
                        font.pixelSize: Theme.small
                        font.bold: true
                        color: model.value >= 60 ? Theme.success : Theme.danger
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing
        RowLayout {
            Layout.fillWidth: true
            PageHeader {
                Layout.fillWidth: true
                title: qsTr("Statistics")
            }
            Text {
                objectName: "currentRating"
                text: qsTr("Rating: %1").arg(stats.newestRating)
                font.pixelSize: Theme.title
                font.bold: true
                color: Theme.accent
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 3
            spacing: Theme.spacing
            Card {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                ChartView {
                    id: ratingChart
                    objectName: "ratingChart"
                    anchors.fill: parent
                    anchors.margins: 2
                    title: stats.ratingCount === 1 ? qsTr("Rating over time (1 result)") : qsTr("Rating over time (%1 results)").arg(stats.ratingCount)
                    titleFont.pixelSize: Theme.body
                    legend.visible: false
                    antialiasing: true
                    ValueAxis { id: ratingX; min: 0; max: 1; labelFormat: "%d"; labelsFont.pixelSize: 12; tickCount: 5 }
                    ValueAxis { id: ratingY; min: 0; max: 100; labelFormat: "%d"; labelsFont.pixelSize: 12 }
                    LineSeries {
                        id: ratingLine
                        objectName: "ratingSeries"
                        axisX: ratingX
                        axisY: ratingY
                        color: Theme.accent
                        width: 3
                        pointsVisible: true
                    }
                }
            }
            Card {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                ChartView {
                    id: skillChart
                    objectName: "skillChart"
                    anchors.fill: parent
                    anchors.margins: 2
                    title: qsTr("Skills")
                    titleFont.pixelSize: Theme.body
                    legend.visible: false
                    antialiasing: true
                    BarSeries {
                        id: skillSeries
                        axisX: BarCategoryAxis { id: skillAxis; categories: ["Rhythm", "Melody", "Harmony"]; labelsFont.pixelSize: 13 }
                        axisY: ValueAxis { id: skillY; min: 0; max: 100; labelFormat: "%d"; labelsFont.pixelSize: 12 }
                        labelsVisible: true
                        labelsPosition: AbstractBarSeries.LabelsOutsideEnd
                        BarSet { id: skillBars; objectName: "skillBars"; label: qsTr("Rating"); values: [0, 0, 0]; color: Theme.accent; labelColor: Theme.text }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 2
            spacing: Theme.spacing
            MarkTable {
                objectName: "quizTable"
                Layout.fillWidth: true
                Layout.fillHeight: true
                heading: qsTr("Quiz marks")
                model: quizModel
            }
            MarkTable {
                objectName: "examTable"
                Layout.fillWidth: true
                Layout.fillHeight: true
                heading: qsTr("Exam marks")
                withSubject: false
                model: examModel
            }
        }
    }
}
