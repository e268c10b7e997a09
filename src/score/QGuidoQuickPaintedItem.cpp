/*
 * Wraps a score painter and a page manager in a Qt Quick item. Each score or layout change goes to
 * the painter, then refreshPageSizes copies the painter's page sizes into the manager and
 * checkGeometry updates the bounding rectangle and repaints. Paging and grid changes skip the
 * refresh because page sizes are unchanged. paint walks the visible pages and draws each one at
 * the manager's position and size.
 */
#include "score/QGuidoQuickPaintedItem.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

QGuidoQuickPaintedItem::QGuidoQuickPaintedItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_painter(QGuidoPainter::createGuidoPainter()), m_pageManager(new QPageManager())
{
}

QGuidoQuickPaintedItem::~QGuidoQuickPaintedItem()
{
    delete m_pageManager;
    QGuidoPainter::destroyGuidoPainter(m_painter);
}

// An item without a painter (the music font could not be loaded) refuses every
// change and answers as an item without a score.

bool QGuidoQuickPaintedItem::setGMNCode(const QString& gmn)
{
    if (!m_painter)
        return false;
    const bool ok = m_painter->setGMNCode(gmn);
    // Sizes are refreshed even on failure, since the painter then keeps its previous pages;
    // refreshing before checkGeometry lets the new totals be measured.
    refreshPageSizes();
    checkGeometry();
    return ok;
}

bool QGuidoQuickPaintedItem::setGMNFile(const QString& path)
{
    if (!m_painter)
        return false;
    const bool ok = m_painter->setGMNFile(path);
    refreshPageSizes();
    checkGeometry();
    return ok;
}

void QGuidoQuickPaintedItem::setLayoutSettings(const gmn::LayoutSettings& settings)
{
    if (!m_painter)
        return;
    m_painter->setGuidoLayoutSettings(settings);
    refreshPageSizes();
    checkGeometry();
}

void QGuidoQuickPaintedItem::setPageFormat(const gmn::PageFormat& format)
{
    if (!m_painter)
        return;
    m_painter->setGuidoPageFormat(format);
    refreshPageSizes();
    checkGeometry();
}

void QGuidoQuickPaintedItem::setResizePageToMusic(bool on)
{
    // Comparing with the painter's flag avoids a refresh when nothing changes.
    if (!m_painter || on == m_painter->isResizedToMusic())
        return;
    m_painter->setResizePageToMusic(on);
    refreshPageSizes();
    checkGeometry();
}

void QGuidoQuickPaintedItem::setSystemsDistance(float distance)
{
    if (!m_painter)
        return;
    gmn::LayoutSettings s = m_painter->guidoLayoutSettings();
    // Distances below 1 become 1; an unchanged value skips the relayout.
    const double d = std::max(double(distance), 1.0);
    if (d == s.systemsDistance)
        return;
    s.systemsDistance = d;
    m_painter->setGuidoLayoutSettings(s);
    refreshPageSizes();
    checkGeometry();
}

void QGuidoQuickPaintedItem::resetSystemsDistance()
{
    // Goes through setSystemsDistance, so a distance that is already 75 causes no relayout.
    setSystemsDistance(75);
}

bool QGuidoQuickPaintedItem::setPage(int page)
{
    // An out-of-range page is refused, but the item is still repainted.
    const bool ok = m_pageManager->setFirstVisiblePage(page);
    checkGeometry();
    return ok;
}

void QGuidoQuickPaintedItem::setPageColumns(int columns)
{
    m_pageManager->setGridWidth(columns);
    checkGeometry();
}

void QGuidoQuickPaintedItem::setPageRows(int rows)
{
    m_pageManager->setGridHeight(rows);
    checkGeometry();
}

QString QGuidoQuickPaintedItem::gmnCode() const { return m_painter ? m_painter->gmnCode() : QString(); }
QString QGuidoQuickPaintedItem::fileName() const { return m_painter ? m_painter->fileName() : QString(); }
bool QGuidoQuickPaintedItem::isGMNValid() const { return m_painter && m_painter->isGMNValid(); }

QString QGuidoQuickPaintedItem::lastErrorMessage() const
{
    // Without a painter the not-initialized error text is returned.
    return m_painter ? m_painter->getLastErrorMessage() : gmn::errorString(gmn::ErrNotInitialized);
}

int QGuidoQuickPaintedItem::pageCount() const { return m_painter ? m_painter->pageCount() : 1; }

gmn::PageFormat QGuidoQuickPaintedItem::pageFormat() const
{
    return m_painter ? m_painter->guidoPageFormat() : gmn::defaultPageFormat();
}

gmn::LayoutSettings QGuidoQuickPaintedItem::layoutSettings() const
{
    return m_painter ? m_painter->guidoLayoutSettings() : gmn::LayoutSettings();
}

// Without a painter this reports true, matching the painter's default.
bool QGuidoQuickPaintedItem::isResizePageToMusic() const { return !m_painter || m_painter->isResizedToMusic(); }
float QGuidoQuickPaintedItem::systemsDistance() const { return float(layoutSettings().systemsDistance); }
int QGuidoQuickPaintedItem::firstVisiblePage() const { return m_pageManager->firstVisiblePage(); }
int QGuidoQuickPaintedItem::lastVisiblePage() const { return m_pageManager->lastVisiblePage(); }
int QGuidoQuickPaintedItem::pageColumns() const { return m_pageManager->gridWidth(); }
int QGuidoQuickPaintedItem::pageRows() const { return m_pageManager->gridHeight(); }
// Answers from the sizes copied at the last refresh, not from the painter directly.
QSizeF QGuidoQuickPaintedItem::pageSizeMM(int page) const { return m_pageManager->pageSize(page); }

QRectF QGuidoQuickPaintedItem::pageArea() const
{
    return QRectF(QPointF(0, 0), m_pageManager->totalSize());
}

void QGuidoQuickPaintedItem::refreshPageSizes()
{
    if (!m_painter)
        return;
    QList<QSizeF> sizes;
    // pageCount is at least 1, so even without a laid-out score one (0, 0) page is stored.
    const int n = m_painter->pageCount();
    for (int p = 1; p <= n; ++p)
        sizes.append(m_painter->pageSizeMM(p));
    m_pageManager->setPageSizes(sizes);
}

void QGuidoQuickPaintedItem::checkGeometry()
{
    const QSizeF total = m_pageManager->totalSize();
    const QRect r(0, 0, int(std::lround(total.width())), int(std::lround(total.height())));
    if (r != m_boundingRect) {
        m_boundingRect = r;
        // The signal fires only when the rounded rectangle changes, but every call repaints.
        emit geometryHasChanged();
    }
    update();
}

void QGuidoQuickPaintedItem::paint(QPainter* painter)
{
    if (!m_painter || !painter)
        return;
    const int first = m_pageManager->firstVisiblePage();
    const int last = m_pageManager->lastVisiblePage();
    for (int page = first; page <= last; ++page) {
        const QPointF pos = m_pageManager->pagePos(page);
        const QSizeF size = m_pageManager->pageSize(page);
        // Positions and sizes are rounded to whole pixels.
        const QRect target(int(std::lround(pos.x())), int(std::lround(pos.y())), int(std::lround(size.width())),
                           int(std::lround(size.height())));
        m_painter->draw(painter, page, target, QRect());
    }
}
