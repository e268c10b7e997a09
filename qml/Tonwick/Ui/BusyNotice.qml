import QtQuick 2.15
import QtQuick.Controls 2.15
import Tonwick.Ui 1.0

// Shown while the interaction lock holds: says why the controls are disabled.
Row {
    id: notice
    property string text: qsTr("Playing…")
    spacing: 8
    visible: !runtime.globals.interactionEnabled
    BusyIndicator {
        running: notice.visible
        width: 28
        height: 28
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        text: notice.text
        color: Theme.headerText
        font.pixelSize: Theme.small
        anchors.verticalCenter: parent.verticalCenter
    }
}
