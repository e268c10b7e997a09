#pragma once
// A Qt Quick item that draws a GMN score: it owns a score painter and a page
// manager, keeps the item's drawing area in step with the score's pages and
// paints the visible pages (one millimetre of the page is one item pixel).
#include "notation/render/GrScore.h"
#include "score/QGuidoPageManager.h"
#include "score/QGuidoPainter.h"

#include <QQuickPaintedItem>
#include <QRect>

class QGuidoQuickPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit QGuidoQuickPaintedItem(QQuickItem* parent = nullptr);
    ~QGuidoQuickPaintedItem() override;

    void paint(QPainter* painter) override;

    QString gmnCode() const;
    QString fileName() const;
    bool isGMNValid() const;
    QString lastErrorMessage() const;
    int pageCount() const;

    gmn::PageFormat pageFormat() const;
    void setPageFormat(const gmn::PageFormat& format);
    gmn::LayoutSettings layoutSettings() const;
    void setResizePageToMusic(bool on);
    bool isResizePageToMusic() const;
    void setSystemsDistance(float distance);
    float systemsDistance() const;
    void resetSystemsDistance();

    bool setPage(int page);
    int firstVisiblePage() const;
    int lastVisiblePage() const;
    void setPageColumns(int columns);
    void setPageRows(int rows);
    int pageColumns() const;
    int pageRows() const;
    QSizeF pageSizeMM(int page) const;
    // (0, 0, total width, total height) of the visible arrangement.
    QRectF pageArea() const;
    // The arrangement's rectangle as of the last geometry check.
    QRect scoreBoundingRect() const { return m_boundingRect; }

    // Re-reads every page size from the painter into the page manager.
    void refreshPageSizes();
    // Recomputes the arrangement's rectangle, signals a change and repaints.
    void checkGeometry();

    QGuidoPainter* guidoPainter() const { return m_painter; }
    QPageManager* pageManager() const { return m_pageManager; }

public slots:
    virtual bool setGMNFile(const QString& path);
    virtual bool setGMNCode(const QString& gmn);
    virtual void setLayoutSettings(const gmn::LayoutSettings& settings);

signals:
    void geometryHasChanged();

private:
    QRect m_boundingRect;
    QGuidoPainter* m_painter = nullptr;
    QPageManager* m_pageManager = nullptr;
};
