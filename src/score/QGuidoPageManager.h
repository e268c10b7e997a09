#pragma once
// Arranges the pages of a score in a grid: which pages are visible, where each
// one goes and how large the whole arrangement is. The size list keeps a
// placeholder at index 0 so that the size of page n is entry n.
#include <QList>
#include <QPointF>
#include <QSizeF>

class QPageManager {
public:
    QPageManager();

    // Replaces the sizes of pages 1 ... n (`sizes` without the placeholder).
    void setPageSizes(const QList<QSizeF>& sizes);
    // All entries, placeholder at index 0 included.
    const QList<QSizeF>& pageSizes() const { return m_sizes; }
    int entryCount() const { return m_sizes.size(); }
    // Size of page n; (0, 0) for a page the manager does not know.
    QSizeF pageSize(int page) const;

    // First visible page; false (and nothing changed) unless 0 < page < entryCount().
    bool setFirstVisiblePage(int page);
    int firstVisiblePage() const { return m_first; }
    // min(first + columns * rows - 1, entryCount() - 1).
    int lastVisiblePage() const;

    void setGridWidth(int columns); // ignored unless > 0
    void setGridHeight(int rows);   // ignored unless > 0
    int gridWidth() const { return m_columns; }
    int gridHeight() const { return m_rows; }

    // Sum of the column widths and of the row heights of the visible pages.
    QSizeF totalSize() const;
    // Top-left corner of a visible page in the arrangement; (0, 0) otherwise.
    QPointF pagePos(int page) const;

private:
    void updateGrid();

    QList<QSizeF> m_sizes;
    int m_first = 1;
    int m_columns = 1;
    int m_rows = 1;
    QList<double> m_columnWidths;
    QList<double> m_rowHeights;
};
