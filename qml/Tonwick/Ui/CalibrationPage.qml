import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// Microphone check: the input level, a calibration of the microphone's loudness, a pitch test
// that shows the notes it hears, and the timing (latency) measurements.
Item {
    id: page
    objectName: "calibrationPage"
    signal backRequested()
    readonly property QtObject meter: runtime.calibration.inputLevelMeter
    readonly property QtObject calibrator: runtime.calibration.calibrator
    property bool metering: false
    property bool capturing: false
    property bool testing: false
    property var heard: []
    readonly property bool canMeasureLatency: typeof calibrator.measureLatency === "function"
    readonly property bool canMeasureTaps: typeof calibrator.startTapLatency === "function"

    function stopAll() {
        if (metering) { meter.stop(); metering = false }
        if (capturing) { calibrator.stopCapture(); capturing = false; calibrateTimer.stop() }
        if (testing) { calibrator.stopTest(); testing = false }
    }
    onVisibleChanged: if (!visible) stopAll()
    Component.onDestruction: stopAll()

    Connections {
        target: page.meter
        function onNewInputLevel(level) { levelBar.level = level }
    }
    Connections {
        target: page.calibrator
        function onTestNote(note, octave) {
            var h = page.heard.slice(-11)
            h.push(note + octave)
            page.heard = h
        }
    }
    Timer {
        id: calibrateTimer
        interval: 3000
        onTriggered: {
            page.calibrator.calibrate()
            page.calibrator.stopCapture()
            page.capturing = false
        }
    }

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
            width: Math.min(flick.width - 14, 820)
            spacing: Theme.spacing
            RowLayout {
                Layout.fillWidth: true
                PageHeader {
                    Layout.fillWidth: true
                    title: qsTr("Microphone check")
                    subtitle: qsTr("A few seconds here make sung and clapped answers graded fairly.")
                }
                TwButton { text: qsTr("\u2190 Settings"); onClicked: page.backRequested() }
            }

            Card {
                Layout.fillWidth: true
                implicitHeight: levelColumn.implicitHeight + 28
                ColumnLayout {
                    id: levelColumn
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: 14
                    spacing: 8
                    Text { text: qsTr("1. Level"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Speak or sing: the bar should move well into the green.")
                        font.pixelSize: Theme.body; color: Theme.textMuted; wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 16
                        TwButton {
                            objectName: "levelButton"
                            text: page.metering ? qsTr("Stop") : qsTr("Show level")
                            onClicked: { if (page.metering) page.meter.stop(); else page.meter.start(); page.metering = !page.metering }
                        }
                        LevelMeter { id: levelBar; objectName: "levelMeter"; Layout.fillWidth: true; Layout.preferredWidth: 400 }
                    }
                }
            }

            Card {
                Layout.fillWidth: true
                implicitHeight: calColumn.implicitHeight + 28
                ColumnLayout {
                    id: calColumn
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: 14
                    spacing: 8
                    Text { text: qsTr("2. Calibrate"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Press Calibrate, then sing a long, loud note (or clap) for three seconds.")
                        font.pixelSize: Theme.body; color: Theme.textMuted; wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 16
                        TwButton {
                            objectName: "calibrateButton"
                            primary: true
                            text: page.capturing ? qsTr("Listening…") : qsTr("Calibrate")
                            enabled: !page.capturing
                            onClicked: { page.calibrator.startCapture(); page.capturing = true; calibrateTimer.restart() }
                        }
                        ProgressBar {
                            Layout.fillWidth: true
                            from: 0; to: 100
                            value: page.capturing ? 50 : page.calibrator.progress
                            indeterminate: page.capturing
                        }
                    }
                    Text {
                        objectName: "calibrationResult"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.body
                        text: page.calibrator.failReason.length > 0 ? "\u2717 " + page.calibrator.failReason
                            : page.calibrator.calibrated ? qsTr("\u2713 Calibrated.")
                            : runtime.settings.input_mic_calibrated ? qsTr("\u2713 Calibrated earlier.") : qsTr("Not calibrated yet.")
                        color: page.calibrator.failReason.length > 0 ? Theme.danger
                             : (page.calibrator.calibrated || runtime.settings.input_mic_calibrated) ? Theme.success : Theme.textMuted
                    }
                }
            }

            Card {
                Layout.fillWidth: true
                implicitHeight: testColumn.implicitHeight + 28
                ColumnLayout {
                    id: testColumn
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: 14
                    spacing: 8
                    Text { text: qsTr("3. Pitch test"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Sing a few notes: the notes heard appear below.")
                        font.pixelSize: Theme.body; color: Theme.textMuted; wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 16
                        TwButton {
                            objectName: "pitchTestButton"
                            text: page.testing ? qsTr("Stop test") : qsTr("Start test")
                            onClicked: {
                                if (page.testing) page.calibrator.stopTest()
                                else { page.heard = []; page.calibrator.startTest() }
                                page.testing = !page.testing
                            }
                        }
                        Text {
                            objectName: "heardNotes"
                            Layout.fillWidth: true
                            text: page.heard.length ? page.heard.join("  ") : (page.testing ? qsTr("Listening…") : "")
                            font.pixelSize: Theme.large
                            font.bold: true
                            color: Theme.accent
                            elide: Text.ElideLeft
                        }
                    }
                }
            }

            Card {
                Layout.fillWidth: true
                implicitHeight: latencyColumn.implicitHeight + 28
                ColumnLayout {
                    id: latencyColumn
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: 14
                    spacing: 8
                    Text { text: qsTr("4. Timing"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Sound takes time to travel from the speakers to the microphone, and taps from the keyboard to the program. Measured once, answers in time are graded in time.")
                        font.pixelSize: Theme.body; color: Theme.textMuted; wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 16
                        TwButton {
                            objectName: "measureLatencyButton"
                            text: qsTr("Measure microphone delay")
                            visible: page.canMeasureLatency
                            onClicked: page.calibrator.measureLatency()
                        }
                        Text {
                            objectName: "latencyText"
                            text: qsTr("Microphone delay: %1 ms").arg(runtime.settings.input_latency_ms !== undefined ? Math.round(runtime.settings.input_latency_ms) : 0)
                            font.pixelSize: Theme.body; color: Theme.text
                        }
                    }
                    RowLayout {
                        spacing: 16
                        TwButton {
                            objectName: "measureTapsButton"
                            text: qsTr("Tap along to measure")
                            visible: page.canMeasureTaps
                            onClicked: page.calibrator.startTapLatency()
                        }
                        Text {
                            text: qsTr("Keyboard delay: %1 ms").arg(runtime.settings.tap_latency_ms !== undefined ? Math.round(runtime.settings.tap_latency_ms) : 0)
                            font.pixelSize: Theme.body; color: Theme.text
                        }
                    }
                }
            }
        }
    }
}
