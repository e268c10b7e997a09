import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tonwick.Ui 1.0
import Tonwick.Pages 1.0

// The main page: a header with the navigation between Course, Practice, Statistics and Settings,
// and the page area. The current activity opens at start; the classroom edition starts at the
// sign-in page. While the interaction lock holds (media playing, an exercise running), the
// navigation is disabled and the header says why.
Rectangle {
    id: root
    objectName: "mainPage"
    width: 1024
    height: 768
    color: Theme.background

    property string productName: runtime.system.appFamilyName
    // course (the map), activity, practice, statistics, settings, calibration, help, about
    property string page: "activity"
    readonly property bool signedIn: runtime.system.isLoggedIn
    readonly property bool unlocked: runtime.globals.interactionEnabled
    property var visited: ({})

    function show(name) {
        if (!unlocked && name !== page)
            return
        var v = visited
        v[name] = true
        visited = v
        page = name
    }
    function openActivity(item) {
        if (!item)
            return
        if (item !== runtime.course.currentActivity)
            runtime.course.setCurrentActivity(item)
        else
            loadActivity()
        show("activity")
    }
    function loadActivity() {
        var item = runtime.course.currentActivity
        if (!item) {
            activityLoader.source = ""
            return
        }
        activityLoader.setSource(item.fsPath, { courseItem: item })
    }

    Component.onCompleted: {
        if (signedIn) {
            loadActivity()
            show(runtime.course.currentActivity ? "activity" : "course")
        }
    }
    onSignedInChanged: if (signedIn) { loadActivity(); show(runtime.course.currentActivity ? "activity" : "course") }

    Connections {
        target: runtime.course
        function onCurrentActivityChanged() { root.loadActivity() }
    }
    // After the first frame, build the other main pages in the background so that switching to
    // them later only shows them.
    Timer {
        interval: 300
        running: root.signedIn
        onTriggered: {
            var v = root.visited
            v["practice"] = v["statistics"] = v["settings"] = true
            root.visited = v
        }
    }

    Shortcut { sequence: "Ctrl+1"; enabled: root.signedIn && root.unlocked; onActivated: root.show("course") }
    Shortcut { sequence: "Ctrl+2"; enabled: root.signedIn && root.unlocked; onActivated: root.show("practice") }
    Shortcut { sequence: "Ctrl+3"; enabled: root.signedIn && root.unlocked; onActivated: root.show("statistics") }
    Shortcut { sequence: "Ctrl+4"; enabled: root.signedIn && root.unlocked; onActivated: root.show("settings") }
    Shortcut { sequence: "F1"; enabled: root.unlocked; onActivated: root.show("help") }

    // Header and navigation.
    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 58
        color: Theme.header

        component NavButton: TabButton {
            id: nav
            property string target
            checkable: false
            enabled: root.unlocked
            focusPolicy: Qt.StrongFocus
            font.pixelSize: Theme.body
            onClicked: root.show(target)
            Keys.onReturnPressed: clicked()
            readonly property bool active: root.page === target || (target === "course" && root.page === "activity")
                                            || (target === "settings" && root.page === "calibration")
            contentItem: Text {
                text: nav.text
                font: nav.font
                color: Theme.headerText
                opacity: nav.enabled ? 1 : 0.55
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 58
                color: nav.active ? Qt.lighter(Theme.header, 1.45) : nav.hovered ? Qt.lighter(Theme.header, 1.2) : "transparent"
                border.color: nav.visualFocus ? "white" : "transparent"
                border.width: 2
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 4
                    color: nav.active ? "#8ecae6" : "transparent"
                }
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            spacing: 4
            Text {
                objectName: "productName"
                text: root.productName
                color: "white"
                font.pixelSize: 24
                font.bold: true
                Layout.rightMargin: 18
            }
            NavButton { objectName: "navCourse"; text: qsTr("Course"); target: "course"; visible: root.signedIn }
            NavButton { objectName: "navPractice"; text: qsTr("Practice"); target: "practice"; visible: root.signedIn }
            NavButton { objectName: "navStatistics"; text: qsTr("Statistics"); target: "statistics"; visible: root.signedIn }
            NavButton { objectName: "navSettings"; text: qsTr("Settings"); target: "settings"; visible: root.signedIn }
            Item { Layout.fillWidth: true }
            BusyNotice { objectName: "busyNotice"; text: qsTr("Busy: controls wait until playback ends") }
            NavButton { objectName: "navHelp"; text: qsTr("Help"); target: "help" }
            NavButton { objectName: "navAbout"; text: qsTr("About"); target: "about" }
        }
    }

    // Page area.
    Item {
        id: area
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.margin

        SignInPage {
            anchors.fill: parent
            visible: !root.signedIn
        }

        CourseMapPage {
            id: courseMap
            anchors.fill: parent
            visible: root.signedIn && root.page === "course"
            onOpenActivity: root.openActivity(item)
        }

        // The current activity, loaded from its page file.
        ColumnLayout {
            anchors.fill: parent
            visible: root.signedIn && root.page === "activity"
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                TwButton {
                    objectName: "backToMapButton"
                    text: qsTr("\u2190 Course map")
                    enabled: root.unlocked
                    onClicked: root.show("course")
                }
                Text {
                    Layout.fillWidth: true
                    text: { var a = runtime.course.currentActivity
                            var m = runtime.course.currentModule
                            return m && m.parent && m.parent.parent ? m.parent.name + " · " + m.name : (m ? m.name : "") }
                    font.pixelSize: Theme.body
                    color: Theme.textMuted
                    elide: Text.ElideRight
                }
            }
            Loader {
                id: activityLoader
                objectName: "activityLoader"
                Layout.fillWidth: true
                Layout.fillHeight: true
                focus: root.page === "activity"
                onStatusChanged: if (status === Loader.Error) console.warn("could not load the activity page", source)
            }
            Connections {
                target: activityLoader.item
                ignoreUnknownSignals: true
                function onLeaveRequested() { root.show("course") }
            }
        }

        Loader {
            objectName: "practiceLoader"
            anchors.fill: parent
            asynchronous: true
            active: root.signedIn && root.visited["practice"] === true
            visible: root.signedIn && root.page === "practice"
            sourceComponent: PracticePage {}
        }
        Loader {
            objectName: "statisticsLoader"
            anchors.fill: parent
            asynchronous: true
            active: root.signedIn && root.visited["statistics"] === true
            visible: root.signedIn && root.page === "statistics"
            sourceComponent: StatisticsPage {}
        }
        Loader {
            objectName: "settingsLoader"
            anchors.fill: parent
            asynchronous: true
            active: root.signedIn && root.visited["settings"] === true
            visible: root.signedIn && root.page === "settings"
            sourceComponent: SettingsPage { onCalibrateRequested: root.show("calibration") }
        }
        Loader {
            objectName: "calibrationLoader"
            anchors.fill: parent
            active: root.page === "calibration"
            visible: active
            sourceComponent: CalibrationPage { onBackRequested: root.show("settings") }
        }
        HelpPage {
            anchors.fill: parent
            visible: root.page === "help"
        }
        AboutPage {
            anchors.fill: parent
            visible: root.page === "about"
        }
    }
}
