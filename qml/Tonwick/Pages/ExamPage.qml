import QtQuick 2.15

// Placeholder: a grade exam: a test activity whose questions come from every exercise of the grade.
// The course pages replace it.
Item {
}
