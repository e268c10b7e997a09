import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// About: the splash picture with the product's name, edition and the way to the help.
Item {
    id: page
    objectName: "aboutPage"
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 520)
        spacing: Theme.spacing
        Image {
            objectName: "splashImage"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(500, page.width - 40)
            Layout.preferredHeight: Layout.preferredWidth * 0.7
            fillMode: Image.PreserveAspectFit
            source: Qt.resolvedUrl("../../images/splash-" + runtime.system.sku + ".png")
            asynchronous: false
        }
        Text {
            Layout.fillWidth: true
            text: runtime.system.appFamilyName
            font.pixelSize: Theme.title
            font.bold: true
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Ear training and music theory · %1 · edition %2").arg(runtime.system.appName).arg(runtime.system.sku)
            font.pixelSize: Theme.body
            color: Theme.textMuted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        TwButton {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Show the splash screen")
            onClicked: runtime.system.displayAbout()
        }
    }
}
