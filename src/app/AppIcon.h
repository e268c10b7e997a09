// The program's icon, for its windows and the desktop's task switcher: the desktop entry's SVG
// drawn at the usual icon sizes.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// The sizes the icon is drawn at, smallest first.
QList<int> appIconSizes();

// The icon drawn from the SVG file at `svgPath` (the built-in copy when empty) at every size of
// appIconSizes(); a null icon when the file cannot be read or drawn.
QIcon appIcon(const QString& svgPath = QString());
