// A notice that stays on screen for the whole session, above whatever page is shown: a band
// across the top of the window (for example "progress is not being saved").
#pragma once

#include <QString>

class QQuickItem;
class QQuickView;

// Adds (or updates) the band in the view's content item; it follows the window's width and stays
// above the pages. Returns the band's item (objectName "sessionNotice"), null when the view has
// no content item or the band cannot be made.
QQuickItem* showSessionNotice(QQuickView* view, const QString& text);
