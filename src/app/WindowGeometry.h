#pragma once

#include <QRect>

// The main window's rectangle for a screen's available area: 1024 x 768, or 94 % of the
// available width and 90 % of the available height when those are smaller, centred in the area.
QRect tonwickWindowGeometry(const QRect& available);
