/*
 * Builds the program's icon by drawing an SVG, the built-in resource unless a path is given, into
 * transparent square pixmaps at each size from appIconSizes(). The library's icon resource is
 * registered once before the first lookup. A file that cannot be read or drawn gives a null icon
 * and a warning.
 */
#include "app/AppIcon.h"

#include "debug/Debugging.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

TW_LOG_CHANNEL("tw-main");

// The resources of a static library are linked in only when named; registered once.
static void initIconResource()
{
    // A function-local static runs Q_INIT_RESOURCE once, even when appIcon is called many times or
    // from several threads.
    static const bool s_registered = [] {
        Q_INIT_RESOURCE(tonwick_icon);
        return true;
    }();
    (void)s_registered;
}

QList<int> appIconSizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

QIcon appIcon(const QString& svgPath)
{
    initIconResource();
    const QString path = svgPath.isEmpty() ? QStringLiteral(":/icons/tonwick.svg") : svgPath;
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        logWarn("cannot draw the program's icon from %s", qPrintable(path));
        return QIcon();
    }
    QIcon icon;
    for (int size : appIconSizes()) {
        // Filling with transparent first keeps the parts the SVG leaves undrawn clear rather than
        // uninitialised.
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
