import QtQuick 2.15

// Placeholder: the closing page of the course (the "#endofcourse#" activity).
// The course pages replace it.
Item {
}
