import QtQuick 2.15
import Tonwick.Ui 1.0

// A white panel with a hairline border.
Rectangle {
    color: Theme.surface
    radius: Theme.radius
    border.color: Theme.border
}
