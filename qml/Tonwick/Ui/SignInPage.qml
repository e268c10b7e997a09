import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0

// Sign-in of the classroom edition: e-mail and password, the error text of a failed attempt,
// and the state of the upload to the class service.
Item {
    id: page
    objectName: "signInPage"
    property bool busy: false

    function signIn() {
        if (busy || user.text.length === 0 || pass.text.length === 0)
            return
        busy = true
        runtime.system.tryLogin(user.text, pass.text)
        busy = false
        if (!runtime.system.isLoggedIn)
            pass.selectAll()
    }
    Component.onCompleted: user.forceActiveFocus()

    Card {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 440)
        height: form.implicitHeight + 48
        ColumnLayout {
            id: form
            anchors.fill: parent
            anchors.margins: 24
            spacing: 10
            Text {
                text: qsTr("Sign in to your class")
                font.pixelSize: Theme.title
                font.bold: true
                color: Theme.text
            }
            Text { text: qsTr("E-mail"); font.pixelSize: Theme.body; color: Theme.text }
            TextField {
                id: user
                objectName: "userField"
                Layout.fillWidth: true
                font.pixelSize: Theme.body
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                onAccepted: pass.forceActiveFocus()
            }
            Text { text: qsTr("Password"); font.pixelSize: Theme.body; color: Theme.text }
            TextField {
                id: pass
                objectName: "passwordField"
                Layout.fillWidth: true
                font.pixelSize: Theme.body
                echoMode: TextInput.Password
                onAccepted: page.signIn()
            }
            Text {
                objectName: "loginError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: runtime.system.loginErrorMessage
                color: Theme.danger
                font.pixelSize: Theme.body
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true
                BusyIndicator { running: page.busy; visible: page.busy; implicitWidth: 32; implicitHeight: 32 }
                Item { Layout.fillWidth: true }
                TwButton {
                    objectName: "signInButton"
                    primary: true
                    text: qsTr("Sign in")
                    enabled: !page.busy && user.text.length > 0 && pass.text.length > 0
                    onClicked: page.signIn()
                }
            }
            Text {
                objectName: "syncStatus"
                Layout.fillWidth: true
                visible: text.length > 0
                text: (runtime.system.isSyncing ? "\u21BB " : "") + runtime.system.syncStatusMessage
                color: Theme.textMuted
                font.pixelSize: Theme.small
                wrapMode: Text.WordWrap
            }
        }
    }
}
