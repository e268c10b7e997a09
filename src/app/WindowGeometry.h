#pragma once

#include <QRect>
#include <QSize>

// The main window's rectangle for a screen's available area: 1024 x 768, or 94 % of the
// available width and 90 % of the available height when those are smaller, centred in the area.
QRect tonwickWindowGeometry(const QRect& available);

// The smallest main window every page is laid out for: 940 x 630, or less on a screen whose
// available area is smaller (then the window's own default size), so that the window never
// outgrows the screen. An empty area (no screen known) gives 940 x 630.
QSize tonwickMinimumWindowSize(const QRect& available);
