import QtQuick 2.15
import QtQuick.Controls 2.15
import Tonwick.Ui 1.0

// A button usable from the keyboard: Tab reaches it, Space, Enter and Return press it.
// `primary` gives the one "act here" button of a page the accent colour.
Button {
    id: control
    property bool primary: false
    property color tint: primary ? Theme.accent : Theme.surface

    focusPolicy: Qt.StrongFocus
    font.pixelSize: Theme.body
    padding: 10
    leftPadding: 18
    rightPadding: 18
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: !control.enabled ? Theme.textMuted : (control.primary ? "white" : Theme.text)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 96
        implicitHeight: 40
        radius: Theme.radius
        color: !control.enabled ? Theme.surfaceAlt
             : control.down ? Qt.darker(control.tint, 1.15)
             : control.hovered ? Qt.darker(control.tint, 1.05) : control.tint
        border.color: control.visualFocus ? Theme.accent : (control.primary ? Qt.darker(Theme.accent, 1.2) : Theme.border)
        border.width: control.visualFocus ? 3 : 1
    }
}
