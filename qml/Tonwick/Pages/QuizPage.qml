import QtQuick 2.15

// Placeholder: a subject quiz: a test activity whose questions come from the subject's exercises.
// The course pages replace it.
Item {
}
