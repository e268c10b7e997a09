import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// Microphone check: the input level, a calibration of the microphone's loudness, a pitch test
// that shows the notes it hears, the timing (latency) measurements and the voice range.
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
    readonly property QtObject latency: runtime.calibration.latency
    property bool tapping: false

    function stopAll() {
        if (metering) { meter.stop(); metering = false }
        if (capturing) { calibrator.stopCapture(); capturing = false; calibrateTimer.stop() }
        if (testing) { calibrator.stopTest(); testing = false }
        if (latency.measuring) latency.cancel()
        tapping = false
        voiceRangeCard.stop()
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
    Connections {
        target: page.latency
        function onClick(index) { flash.restart() }
        function onMeasuringChanged() { if (!page.latency.measuring) page.tapping = false }
    }
    // Space taps along while the tap-along runs.
    Item {
        id: tapCatcher
        Keys.onSpacePressed: { if (page.tapping && !event.isAutoRepeat) page.latency.tap(); event.accepted = true }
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
                        text: qsTr("Sound takes time from the speakers to the microphone, and taps from the keyboard to the program. Measured once, answers given in time are graded in time.")
                        font.pixelSize: Theme.body; color: Theme.textMuted; wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 16
                        TwButton {
                            objectName: "measureLatencyButton"
                            text: page.latency.measuring && !page.tapping ? qsTr("Measuring…") : qsTr("Measure microphone delay")
                            enabled: !page.latency.measuring
                            onClicked: { page.tapping = false; page.latency.measureRoundTrip() }
                        }
                        Text {
                            objectName: "latencyText"
                            Layout.fillWidth: true
                            text: qsTr("Microphone delay: %1 ms").arg(Math.round(runtime.settings.input_latency_ms))
                            font.pixelSize: Theme.body; color: Theme.text
                        }
                    }
                    RowLayout {
                        spacing: 16
                        TwButton {
                            id: tapButton
                            objectName: "measureTapsButton"
                            text: page.tapping ? qsTr("Tap with Space (%1 of 8)").arg(page.latency.tapCount) : qsTr("Tap along to measure")
                            enabled: !page.latency.measuring || page.tapping
                            onClicked: {
                                if (page.tapping) { page.latency.tap(); return }
                                page.tapping = true
                                page.latency.startTapAlong()
                                tapCatcher.forceActiveFocus()
                            }
                        }
                        Text {
                            objectName: "tapLatencyText"
                            Layout.fillWidth: true
                            text: qsTr("Keyboard delay: %1 ms").arg(Math.round(runtime.settings.tap_latency_ms))
                            font.pixelSize: Theme.body; color: Theme.text
                        }
                        Rectangle {
                            // Flashes with every click of the tap-along.
                            id: clickLamp
                            width: 22; height: 22; radius: 11
                            color: Theme.accent
                            opacity: 0
                            visible: page.tapping
                            NumberAnimation on opacity { id: flash; from: 1; to: 0; duration: 250; running: false }
                        }
                    }
                    Text {
                        objectName: "latencyFailure"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: page.latency.failReason.length > 0 ? "\u2717 " + page.latency.failReason : ""
                        color: Theme.danger
                        font.pixelSize: Theme.body
                        wrapMode: Text.WordWrap
                    }
                }
            }

            VoiceRangeCard { id: voiceRangeCard; Layout.fillWidth: true }
        }
    }
}
