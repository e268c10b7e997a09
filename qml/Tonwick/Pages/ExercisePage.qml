import QtQuick 2.15

// Placeholder: an exercise: runs the activity's questions, imitation or recognition as each question's "_type" says.
// The course pages replace it.
Item {
}
