pragma Singleton
import QtQuick 2.15

// Colours, sizes and the grade vocabulary shared by every page.
QtObject {
    // Surfaces and text.
    readonly property color background: "#f4f6f9"
    readonly property color surface: "#ffffff"
    readonly property color surfaceAlt: "#eef1f5"
    readonly property color border: "#d5dae1"
    readonly property color text: "#1f2933"
    readonly property color textMuted: "#5b6675"
    readonly property color header: "#1d3557"
    readonly property color headerText: "#ffffff"
    // The one accent: "current / act here".
    readonly property color accent: "#1769c2"
    readonly property color accentSoft: "#dbe9f8"
    readonly property color danger: "#c62828"
    readonly property color success: "#2e7d32"

    // Grade colours: one legend everywhere (score, outcome rows, charts).
    readonly property color gradePerfect: "#2e9e44"
    readonly property color gradeSlight: "#d99a00"
    readonly property color gradeSevere: "#e8590c"
    readonly property color gradeWrong: "#d62828"
    readonly property color gradeNone: "#8a8f98"

    // Text sizes (pixels); nothing smaller than 14.
    readonly property int small: 14
    readonly property int body: 16
    readonly property int large: 20
    readonly property int title: 26
    readonly property int huge: 44

    readonly property int radius: 6
    readonly property int spacing: 12
    readonly property int margin: 20

    // The mark a run needs to complete its activity.
    readonly property real passMark: 0.6

    // Evaluator grades: NONE 0, PERFECT 1, EARLY 2, LATE 3, VERY_EARLY 4, VERY_LATE 5, LOW 6, HIGH 7,
    // VERY_LOW 8, VERY_HIGH 9, WRONG 10, NEUTRAL 11, PLACEHOLDER 12.
    function gradeColor(grade) {
        switch (grade) {
        case 1: return gradePerfect
        case 2: case 3: case 6: case 7: return gradeSlight
        case 4: case 5: case 8: case 9: return gradeSevere
        case 10: return gradeWrong
        default: return gradeNone
        }
    }
    function gradeText(grade) {
        switch (grade) {
        case 1: return qsTr("perfect")
        case 2: return qsTr("early")
        case 3: return qsTr("late")
        case 4: return qsTr("very early")
        case 5: return qsTr("very late")
        case 6: return qsTr("flat")
        case 7: return qsTr("sharp")
        case 8: return qsTr("very flat")
        case 9: return qsTr("very sharp")
        case 10: return qsTr("wrong")
        default: return qsTr("not graded")
        }
    }
    function gradeGlyph(grade) {
        switch (grade) {
        case 1: return "\u2713"
        case 2: case 4: return "\u2190"
        case 3: case 5: return "\u2192"
        case 6: case 8: return "\u2193"
        case 7: case 9: return "\u2191"
        case 10: return "\u2717"
        default: return "\u2013"
        }
    }
    function percent(mark) {
        return Math.round(Math.max(0, mark) * 100) + " %"
    }
}
