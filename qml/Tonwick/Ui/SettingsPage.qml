import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick 1.0
import Tonwick.Ui 1.0

// Settings: sound output and input devices, volume, input sensitivity, the instrument that plays
// the questions, and the input each kind of exercise listens to. Every change is stored at once.
Item {
    id: page
    objectName: "settingsPage"
    signal calibrateRequested()
    readonly property QtObject settings: runtime.settings
    readonly property string defaultOutput: "<defaultOutputDevice>"
    readonly property string defaultInput: "<defaultInputDevice>"

    function deviceChoices(list) { return [qsTr("System default")].concat(list) }
    function deviceIndex(list, name, fallback) {
        if (name === fallback) return 0
        var i = list.indexOf(name)
        return i < 0 ? 0 : i + 1
    }
    onVisibleChanged: if (visible) runtime.system.update()

    // The General MIDI programs offered for playback: the name shown, the program stored.
    readonly property var instruments: [
        { text: qsTr("Piano"), value: 0 },
        { text: qsTr("Electric piano"), value: 4 },
        { text: qsTr("Organ"), value: 19 },
        { text: qsTr("Acoustic guitar"), value: 24 },
        { text: qsTr("Violin"), value: 40 },
        { text: qsTr("Cello"), value: 42 },
        { text: qsTr("Strings"), value: 48 },
        { text: qsTr("Choir (aahs)"), value: 52 },
        { text: qsTr("Voice (oohs)"), value: 53 },
        { text: qsTr("Trumpet"), value: 56 },
        { text: qsTr("Alto saxophone"), value: 65 },
        { text: qsTr("Oboe"), value: 68 },
        { text: qsTr("Clarinet"), value: 71 },
        { text: qsTr("Flute"), value: 73 },
        { text: qsTr("Recorder"), value: 74 }
    ]
    // The offered instruments, and the stored program when it is none of them (set elsewhere).
    function instrumentChoices(program) {
        for (var i = 0; i < instruments.length; ++i)
            if (instruments[i].value === program) return instruments
        return instruments.concat([{ text: qsTr("General MIDI program %1").arg(program), value: program }])
    }
    function instrumentIndex(choices, program) {
        for (var i = 0; i < choices.length; ++i)
            if (choices[i].value === program) return i
        return 0
    }

    component Label: Text {
        font.pixelSize: Theme.body
        color: Theme.text
        Layout.preferredWidth: 210
        wrapMode: Text.WordWrap
    }

    // A short phrase in the chosen instrument; never shown.
    ScoreProxy {
        id: preview
        objectName: "instrumentPreview"
        visible: false
        gmnCode: "[ \\meter<\"4/4\"> \\bpm<100> c1/4 e1/4 g1/4 c2/4 ]"
    }

    Flickable {
        id: flick
        anchors.fill: parent
        // Devices do not change under a running exercise or playback.
        enabled: runtime.globals.interactionEnabled
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            width: Math.min(flick.width - 14, 820)
            spacing: Theme.spacing
            PageHeader {
                Layout.fillWidth: true
                title: qsTr("Settings")
                subtitle: qsTr("Changes are saved at once.")
            }

            Card {
                Layout.fillWidth: true
                implicitHeight: soundGrid.implicitHeight + 28
                GridLayout {
                    id: soundGrid
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 14
                    columns: 2
                    columnSpacing: 16
                    rowSpacing: 10
                    Text { Layout.columnSpan: 2; text: qsTr("Sound"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
                    Label { text: qsTr("Output device") }
                    ComboBox {
                        id: outputBox
                        objectName: "outputDeviceBox"
                        Layout.fillWidth: true
                        font.pixelSize: Theme.body
                        model: page.deviceChoices(runtime.system.outputDeviceList)
                        currentIndex: page.deviceIndex(runtime.system.outputDeviceList, page.settings.output_device, page.defaultOutput)
                        onActivated: page.settings.output_device = index === 0 ? page.defaultOutput : runtime.system.outputDeviceList[index - 1]
                    }
                    Label { text: qsTr("Volume") }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            id: volumeSlider
                            objectName: "volumeSlider"
                            Layout.fillWidth: true
                            from: 0; to: 1; stepSize: 0.05
                            value: page.settings.output_volume
                            onMoved: page.settings.output_volume = Math.round(value * 100) / 100
                        }
                        Text { text: Math.round(volumeSlider.value * 100) + " %"; font.pixelSize: Theme.body; color: Theme.textMuted; Layout.preferredWidth: 56 }
                    }
                    Label { text: qsTr("Input device") }
                    ComboBox {
                        objectName: "inputDeviceBox"
                        Layout.fillWidth: true
                        font.pixelSize: Theme.body
                        model: page.deviceChoices(runtime.system.inputDeviceList)
                        currentIndex: page.deviceIndex(runtime.system.inputDeviceList, page.settings.input_device, page.defaultInput)
                        onActivated: page.settings.input_device = index === 0 ? page.defaultInput : runtime.system.inputDeviceList[index - 1]
                    }
                    Label { text: qsTr("Input sensitivity") }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            id: sensitivitySlider
                            objectName: "sensitivitySlider"
                            Layout.fillWidth: true
                            from: 0; to: 1; stepSize: 0.05
                            value: page.settings.input_sensitivity
                            onMoved: page.settings.input_sensitivity = Math.round(value * 100) / 100
                        }
                        Text { text: Math.round(sensitivitySlider.value * 100) + " %"; font.pixelSize: Theme.body; color: Theme.textMuted; Layout.preferredWidth: 56 }
                    }
                    Label { text: qsTr("Instrument that plays the questions") }
                    RowLayout {
                        Layout.fillWidth: true
                        ComboBox {
                            id: instrumentBox
                            objectName: "instrumentBox"
                            readonly property var choices: page.instrumentChoices(page.settings.playback_instrument)
                            Layout.fillWidth: true
                            font.pixelSize: Theme.body
                            textRole: "text"
                            model: choices
                            currentIndex: page.instrumentIndex(choices, page.settings.playback_instrument)
                            onActivated: page.settings.playback_instrument = choices[index].value
                            // The list in the page's own type size.
                            delegate: ItemDelegate {
                                width: instrumentBox.width
                                text: modelData.text
                                font.pixelSize: Theme.body
                                highlighted: instrumentBox.highlightedIndex === index
                            }
                        }
                        TwButton {
                            objectName: "previewInstrumentButton"
                            // The page is locked while the phrase plays; it ends by itself.
                            text: qsTr("\u25B6 Listen")
                            Accessible.name: qsTr("Listen to the instrument")
                            onClicked: preview.play()
                        }
                    }
                }
            }

            Card {
                Layout.fillWidth: true
                implicitHeight: inputGrid.implicitHeight + 28
                GridLayout {
                    id: inputGrid
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 14
                    columns: 2
                    columnSpacing: 16
                    rowSpacing: 10
                    Text { Layout.columnSpan: 2; text: qsTr("How you answer"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
                    Label { text: qsTr("Rhythm exercises (tapping, clapping)") }
                    ComboBox {
                        id: clappingBox
                        objectName: "clappingSourceBox"
                        Layout.fillWidth: true
                        font.pixelSize: Theme.body
                        textRole: "text"
                        model: [ { text: qsTr("Computer keyboard (Space bar)"), value: "keyboard" },
                                 { text: qsTr("Microphone (clap)"), value: "mic" } ]
                        currentIndex: page.settings.input_default_clapping === "mic" ? 1 : 0
                        onActivated: page.settings.input_default_clapping = model[index].value
                    }
                    Label { text: qsTr("Singing exercises") }
                    Text { text: qsTr("Microphone"); font.pixelSize: Theme.body; color: Theme.textMuted }
                    Label { text: qsTr("Playing exercises (rhythm and pitch)") }
                    Text { text: qsTr("Microphone"); font.pixelSize: Theme.body; color: Theme.textMuted }
                }
            }

            Card {
                Layout.fillWidth: true
                implicitHeight: 100
                RowLayout {
                    id: micRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 14
                    spacing: 16
                    ColumnLayout {
                        Layout.fillWidth: true
                        Text { text: qsTr("Microphone"); font.pixelSize: Theme.large; font.bold: true; color: Theme.text }
                        Text {
                            objectName: "calibrationState"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: page.settings.input_mic_calibrated ? qsTr("\u2713 Calibrated.") : qsTr("Not calibrated yet: check the level and the timing before you sing.")
                            font.pixelSize: Theme.body
                            color: page.settings.input_mic_calibrated ? Theme.success : Theme.textMuted
                        }
                    }
                    TwButton {
                        objectName: "openCalibrationButton"
                        text: qsTr("Check and calibrate…")
                        onClicked: page.calibrateRequested()
                    }
                }
            }
        }
    }
}
