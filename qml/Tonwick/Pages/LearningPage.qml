import QtQuick 2.15

// Placeholder: a lesson page. The course pages replace it; the properties are the contract the
// generated lesson pages (qml/content/*/*/00_lesson/page.qml) rely on.
Item {
    // The lesson's title.
    property string title
    // A short rich text (a subset of HTML: p, b, i, ul, li).
    property string text
    // Examples to show and play: a list of { "caption": text, "gmn": score }.
    property var examples: []
}
