import QtQuick 2.15
import QtQuick.Controls 2.15
import Tonwick 1.0
import Tonwick.Ui 1.0

// A score on a white sheet, as large as its box allows (never a thumbnail), with an optional
// play button. `score` is the registered score item, so question engines can be given it.
Card {
    id: view
    property alias score: scoreItem
    property alias gmnCode: scoreItem.gmnCode
    property bool playable: false
    property real maxScale: 6
    // A caption over the score; empty for none.
    property string caption: ""
    // Items laid over the score item (its children: same coordinates as the drawn notes).
    property alias overlays: scoreItem.data
    // Room kept free under the score, for an overlay that draws below it.
    property real footerHeight: 0
    implicitWidth: 400
    implicitHeight: 180
    clip: true

    function fit() {
        if (scoreItem.width <= 0 || scoreItem.height <= 0 || scoreItem.scalingFactor <= 0)
            return
        var nw = scoreItem.width / scoreItem.scalingFactor
        var nh = scoreItem.height / scoreItem.scalingFactor
        var s = Math.min(view.maxScale, (area.width - 8) / nw, (area.height - 8 - view.footerHeight) / nh)
        if (s > 0.2 && Math.abs(s - scoreItem.scalingFactor) > 0.02)
            scoreItem.scalingFactor = s
    }
    onWidthChanged: Qt.callLater(fit)
    onHeightChanged: Qt.callLater(fit)
    onFooterHeightChanged: Qt.callLater(fit)

    Text {
        id: captionText
        visible: view.caption.length > 0
        text: view.caption
        x: 12
        y: 8
        width: parent.width - 24 - (playButton.visible ? playButton.width + 8 : 0)
        font.pixelSize: Theme.body
        color: Theme.text
        wrapMode: Text.WordWrap
    }
    Item {
        id: area
        anchors.fill: parent
        anchors.topMargin: captionText.visible ? captionText.height + 12 : 6
        anchors.margins: 6
        anchors.rightMargin: playButton.visible && !captionText.visible ? playButton.width + 14 : 6
        ScoreProxy {
            id: scoreItem
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -view.footerHeight / 2
            compact: true
            onGmnCodeChanged: Qt.callLater(view.fit)
        }
    }
    TwButton {
        id: playButton
        objectName: "playScoreButton"
        visible: view.playable
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        text: scoreItem.playing ? qsTr("\u25A0 Stop") : qsTr("\u25B6 Play")
        enabled: scoreItem.playing || runtime.globals.interactionEnabled
        Accessible.name: scoreItem.playing ? qsTr("Stop") : qsTr("Play")
        onClicked: scoreItem.playing ? scoreItem.stop() : scoreItem.play()
    }
}
