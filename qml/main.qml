import QtQuick 2.15

// The main page. Until the course pages arrive it shows the product name.
Rectangle {
    id: root
    objectName: "mainPage"
    width: 1024
    height: 768
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#1d3557" }
        GradientStop { position: 1.0; color: "#457b9d" }
    }

    property string productName: "Quintaro"

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            objectName: "productName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.productName
            color: "white"
            font.pixelSize: 64
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Ear training and music theory"
            color: "#f1faee"
            font.pixelSize: 20
        }
    }
}
