import QtQuick 2.15

// Placeholder: the practice page (the "#practice#" activity).
// The course pages replace it.
Item {
}
