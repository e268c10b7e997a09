import QtQuick 2.15
import Tonwick 1.0
import Tonwick.Ui 1.0

// The microphone's level while an answer is captured: a meter of its own that runs while
// `running` holds.
LevelMeter {
    id: bar
    property bool running: false
    onRunningChanged: running ? meter.start() : meter.stop()
    Component.onDestruction: if (running) meter.stop()
    InputLevelMeterProxy {
        id: meter
        onNewInputLevel: bar.level = level
    }
}
