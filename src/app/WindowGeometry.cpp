/*
 * Computes the main window's default rectangle and its minimum size from a screen's available
 * area; the minimum never exceeds the default.
 */
#include "WindowGeometry.h"

QRect tonwickWindowGeometry(const QRect& available)
{
    // Integer arithmetic truncates exactly where 0.94 * width in doubles may land just below.
    const int width = qMax(0, available.width());
    const int height = qMax(0, available.height());
    // For 1000 x 700 available this gives 940 x 630; for 1920 x 1080 the caps give 1024 x 768.
    const int w = qMin(1024, int(qint64(width) * 94 / 100));
    const int h = qMin(768, int(qint64(height) * 90 / 100));
    QRect rect(0, 0, w, h);
    rect.moveCenter(available.center());
    return rect;
}

QSize tonwickMinimumWindowSize(const QRect& available)
{
    const QSize pages(940, 630);
    if (available.isEmpty())
        return pages;
    return pages.boundedTo(tonwickWindowGeometry(available).size());
}
