/*
 * Lays the visible pages out in a grid. Each size or paging change recomputes per-column widths
 * and per-row heights in updateGrid, and totalSize and pagePos sum those lists. The size of page n
 * sits at index n, behind a placeholder at 0.
 */
#include "score/QGuidoPageManager.h"

#include <algorithm>

QPageManager::QPageManager()
{
    m_sizes.append(QSizeF(0, 0));
    updateGrid();
}

void QPageManager::setPageSizes(const QList<QSizeF>& sizes)
{
    m_sizes.clear();
    m_sizes.append(QSizeF(0, 0));
    m_sizes.append(sizes);
    // Keeps the first page valid when the new list is shorter.
    if (m_first >= m_sizes.size())
        m_first = 1;
    updateGrid();
}

QSizeF QPageManager::pageSize(int page) const
{
    return page >= 1 && page < m_sizes.size() ? m_sizes[page] : QSizeF(0, 0);
}

bool QPageManager::setFirstVisiblePage(int page)
{
    if (page <= 0 || page >= m_sizes.size())
        return false;
    m_first = page;
    updateGrid();
    return true;
}

int QPageManager::lastVisiblePage() const
{
    // Computed in long long so that large column and row counts cannot overflow int; with no pages
    // the result is 0.
    const long long last = (long long)m_first + (long long)m_columns * m_rows - 1;
    return int(std::min<long long>(last, m_sizes.size() - 1));
}

void QPageManager::setGridWidth(int columns)
{
    if (columns <= 0)
        return;
    m_columns = columns;
    updateGrid();
}

void QPageManager::setGridHeight(int rows)
{
    if (rows <= 0)
        return;
    m_rows = rows;
    updateGrid();
}

void QPageManager::updateGrid()
{
    // Only as many columns and rows as visible pages need.
    const int visible = std::max(0, lastVisiblePage() - m_first + 1);
    const int cols = std::min(m_columns, std::max(1, visible));
    // For example, 5 visible pages in 2 columns give 3 rows, with page i going to column i % 2 and
    // row i / 2. Each column takes its widest page and each row its tallest.
    const int rows = visible == 0 ? 0 : (visible + cols - 1) / cols;
    m_columnWidths = QList<double>();
    m_rowHeights = QList<double>();
    for (int c = 0; c < cols; ++c)
        m_columnWidths.append(0);
    for (int r = 0; r < rows; ++r)
        m_rowHeights.append(0);
    for (int i = 0; i < visible; ++i) {
        const QSizeF s = m_sizes[m_first + i];
        double& w = m_columnWidths[i % cols];
        double& h = m_rowHeights[i / cols];
        w = std::max(w, s.width());
        h = std::max(h, s.height());
    }
}

QSizeF QPageManager::totalSize() const
{
    double w = 0, h = 0;
    for (double c : m_columnWidths)
        w += c;
    for (double r : m_rowHeights)
        h += r;
    return QSizeF(w, h);
}

QPointF QPageManager::pagePos(int page) const
{
    if (page < m_first || page > lastVisiblePage() || m_columnWidths.isEmpty())
        return QPointF(0, 0);
    const int i = page - m_first;
    const int cols = m_columnWidths.size();
    double x = 0, y = 0;
    // Sums the widths of the columns to the left and the heights of the rows above.
    for (int c = 0; c < i % cols; ++c)
        x += m_columnWidths[c];
    for (int r = 0; r < i / cols && r < m_rowHeights.size(); ++r)
        y += m_rowHeights[r];
    return QPointF(x, y);
}
