import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// The title of a page with an optional line below it.
ColumnLayout {
    property alias title: titleText.text
    property alias subtitle: subtitleText.text
    spacing: 4
    Text {
        id: titleText
        objectName: "pageTitle"
        Layout.fillWidth: true
        font.pixelSize: Theme.title
        font.bold: true
        color: Theme.text
        elide: Text.ElideRight
    }
    Text {
        id: subtitleText
        Layout.fillWidth: true
        visible: text.length > 0
        font.pixelSize: Theme.body
        color: Theme.textMuted
        wrapMode: Text.WordWrap
    }
}
