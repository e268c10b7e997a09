/*
 * Tests the painted score item from its empty state through accepting and rejecting GMN text, page
 * navigation, multi-page grids, page format options and loading from a file. The helpers below
 * paint the item into a white image and count the non-white pixels, so a test can check whether
 * the item drew anything inside a region. Most tests make a fresh item, set a page format or text,
 * and watch the geometryHasChanged signal to check that only real geometry changes are announced.
 * The main function at the end picks an offscreen platform before the application exists, so the
 * tests can run without a display.
 */
#include "score/QGuidoQuickPaintedItem.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two 4/4 measures, short enough to fit on one page of the default format.
const QString kMelody = QStringLiteral("[ \\meter<\"4/4\"> c1/4 d e f | g a b c2 ]");

// Enough music for several pages of a short page format.
QString longScore()
{
    QString text = QStringLiteral("[ \\meter<\"4/4\"> ");
    // Sixty measures of eight eighths each, all in 4/4.
    for (int m = 0; m < 60; ++m)
        text += QStringLiteral("c1/8 d e f g a b c2 | ");
    return text + QStringLiteral("]");
}

gmn::PageFormat shortPages()
{
    gmn::PageFormat f = gmn::defaultPageFormat();
    // Only the height is reduced, to the value gmn::cmToUnits gives for 8, so the long score has
    // to break across several pages.
    f.height = gmn::cmToUnits(8);
    return f;
}

QImage paint(QGuidoQuickPaintedItem& item, QSize size = QSize(400, 200))
{
    // The image starts pure white, so inked() counts only what the item's paint call adds.
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    item.paint(&p);
    return img;
}

int inked(const QImage& img, const QRect& area)
{
    int n = 0;
    // The loops are clamped to the image, and QRect's right and bottom are inclusive. For example,
    // QRect(0, 0, 400, 200) covers x 0..399 and y 0..199, which is 80000 pixels at most.
    for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x)
            n += img.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    return n;
}

} // namespace

TEST(QGuidoItem, WithoutScore)
{
    QGuidoQuickPaintedItem item;
    ASSERT_NE(item.guidoPainter(), nullptr);
    QSignalSpy spy(&item, &QGuidoQuickPaintedItem::geometryHasChanged);
    // With no score loaded, checking the geometry must not emit a change.
    item.checkGeometry();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(item.scoreBoundingRect().isNull());
    EXPECT_EQ(item.scoreBoundingRect(), QRect());
    // The page count reports 1 even without a score, while the size of that page is 0 by 0.
    EXPECT_EQ(item.pageCount(), 1);
    EXPECT_EQ(item.pageSizeMM(1), QSizeF(0, 0));
    EXPECT_FALSE(item.isGMNValid());
    EXPECT_EQ(item.pageArea(), QRectF(0, 0, 0, 0));
    // An item without a score leaves the whole image white.
    EXPECT_EQ(inked(paint(item), QRect(0, 0, 400, 200)), 0);
    EXPECT_TRUE(item.isResizePageToMusic());
    EXPECT_FLOAT_EQ(item.systemsDistance(), 75.f);
}

TEST(QGuidoItem, AcceptedTextSetsPagesAndGeometry)
{
    QGuidoQuickPaintedItem item;
    QSignalSpy spy(&item, &QGuidoQuickPaintedItem::geometryHasChanged);
    ASSERT_TRUE(item.setGMNCode(kMelody));
    EXPECT_TRUE(item.isGMNValid());
    EXPECT_EQ(item.gmnCode(), kMelody);
    // The first accepted text produces exactly one geometry signal.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(item.pageCount(), 1);
    const QSizeF mm = item.pageSizeMM(1);
    EXPECT_EQ(mm, item.guidoPainter()->pageSizeMM(1));
    // Resize-to-music is on by default, so the page is narrower than the 210 mm width seen later
    // with it switched off.
    EXPECT_GT(mm.width(), 60);
    EXPECT_LT(mm.width(), 170);
    // One grid cell: the rectangle is the page's size rounded.
    EXPECT_EQ(item.scoreBoundingRect(), QRect(0, 0, qRound(mm.width()), qRound(mm.height())));
    // Unlike the rounded bounding rectangle, the page area keeps the exact millimetre size.
    EXPECT_EQ(item.pageArea(), QRectF(QPointF(0, 0), mm));
    // The same text again changes nothing of the geometry.
    ASSERT_TRUE(item.setGMNCode(kMelody));
    EXPECT_EQ(spy.count(), 1);
    // The image is 2 pixels larger than the page, so rounding cannot clip the score, and more than
    // 500 inked pixels inside the page show the music was drawn.
    EXPECT_GT(inked(paint(item, mm.toSize() + QSize(2, 2)), QRect(QPoint(0, 0), mm.toSize())), 500);
}

TEST(QGuidoItem, RejectedTextKeepsTheAcceptedScore)
{
    QGuidoQuickPaintedItem item;
    ASSERT_TRUE(item.setGMNCode(kMelody));
    const QSizeF before = item.pageSizeMM(1);
    const QImage drawn = paint(item);
    QSignalSpy spy(&item, &QGuidoQuickPaintedItem::geometryHasChanged);

    const QString broken = QStringLiteral("[ c d e \n  f ] ]");
    EXPECT_FALSE(item.setGMNCode(broken));
    // The item stores the rejected text as its code even though it keeps drawing the old score.
    EXPECT_EQ(item.gmnCode(), broken);
    EXPECT_TRUE(item.isGMNValid());
    EXPECT_TRUE(item.lastErrorMessage().endsWith(QStringLiteral("(line 2, col 7)"))) << qPrintable(item.lastErrorMessage());
    EXPECT_EQ(item.pageSizeMM(1), before);
    EXPECT_EQ(spy.count(), 0);
    // Both the geometry and the painted pixels are identical to those of the accepted score.
    EXPECT_EQ(paint(item), drawn);

    // A first text that is rejected leaves an item without a score.
    QGuidoQuickPaintedItem fresh;
    EXPECT_FALSE(fresh.setGMNCode(QStringLiteral("[ c d")));
    EXPECT_FALSE(fresh.isGMNValid());
    EXPECT_EQ(fresh.pageSizeMM(1), QSizeF(0, 0));
    // Only the line is checked, because the column depends on where the parser reports the
    // unexpected end.
    EXPECT_TRUE(fresh.lastErrorMessage().contains(QStringLiteral("(line 1, col"))) << qPrintable(fresh.lastErrorMessage());
}

TEST(QGuidoItem, SetPageBounds)
{
    QGuidoQuickPaintedItem item;
    item.setPageFormat(shortPages());
    ASSERT_TRUE(item.setGMNCode(longScore()));
    const int pages = item.pageCount();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(item.pageManager()->entryCount(), pages + 1); // the placeholder
    struct Case {
        int page;
        bool ok;
        int first;
    };
    // The cases run in order. The rejected pages 0, pages + 1 and -1 must leave the first visible
    // page at the last accepted value (pages), and then 2 and 1 move it back.
    const Case cases[] = {{pages, true, pages}, {0, false, pages}, {pages + 1, false, pages}, {-1, false, pages}, {2, true, 2}, {1, true, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(item.setPage(c.page), c.ok) << c.page;
        EXPECT_EQ(item.firstVisiblePage(), c.first) << c.page;
    }
}

TEST(QGuidoItem, GridShowsSeveralPages)
{
    QGuidoQuickPaintedItem item;
    item.setPageFormat(shortPages());
    ASSERT_TRUE(item.setGMNCode(longScore()));
    ASSERT_GE(item.pageCount(), 3);
    QSignalSpy spy(&item, &QGuidoQuickPaintedItem::geometryHasChanged);
    // Two columns change the geometry once, and with page 1 first the grid ends at page 2.
    item.setPageColumns(2);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(item.lastVisiblePage(), 2);
    const QSizeF p1 = item.pageSizeMM(1), p2 = item.pageSizeMM(2);
    // The pages sit side by side, so the area is as wide as both pages together and as tall as the
    // taller one.
    EXPECT_NEAR(item.pageArea().width(), p1.width() + p2.width(), 1e-9);
    EXPECT_NEAR(item.pageArea().height(), std::max(p1.height(), p2.height()), 1e-9);
    // Both pages are painted side by side.
    const QImage img = paint(item, QSize(qRound(p1.width() + p2.width()) + 2, qRound(p1.height()) + 2));
    EXPECT_GT(inked(img, QRect(0, 0, qRound(p1.width()), qRound(p1.height()))), 500);
    // The second page's region starts one pixel past the first page's rounded width.
    EXPECT_GT(inked(img, QRect(qRound(p1.width()) + 1, 0, qRound(p2.width()), qRound(p2.height()))), 500);

    item.setPageRows(2);
    // A 2 by 2 grid shows pages 1 to 4, capped by the number of pages.
    EXPECT_EQ(item.lastVisiblePage(), std::min(4, item.pageCount()));
    // Non-positive grid sizes are ignored.
    item.setPageColumns(0);
    item.setPageRows(-3);
    EXPECT_EQ(item.pageColumns(), 2);
    EXPECT_EQ(item.pageRows(), 2);
}

TEST(QGuidoItem, FormatResizeAndSystemsDistance)
{
    QGuidoQuickPaintedItem item;
    ASSERT_TRUE(item.setGMNCode(kMelody));
    const QSizeF normal = item.pageSizeMM(1);

    gmn::PageFormat compact = item.pageFormat();
    compact.marginLeft = compact.marginTop = compact.marginRight = compact.marginBottom = 0;
    item.setPageFormat(compact);
    EXPECT_EQ(item.pageFormat(), compact);
    // Removing all margins is expected to narrow the music-sized page by about 40 mm, which is the
    // two horizontal margins of the default format.
    EXPECT_NEAR(normal.width() - item.pageSizeMM(1).width(), 40, 0.6);

    // The default format is restored before the spy is attached, so only the resize toggle is
    // counted.
    item.setPageFormat(gmn::defaultPageFormat());
    QSignalSpy spy(&item, &QGuidoQuickPaintedItem::geometryHasChanged);
    item.setResizePageToMusic(true); // unchanged: nothing at all
    EXPECT_EQ(spy.count(), 0);
    item.setResizePageToMusic(false);
    EXPECT_FALSE(item.isResizePageToMusic());
    EXPECT_EQ(spy.count(), 1);
    // With resize-to-music off, the page keeps the full default format of 210 by 297 mm.
    EXPECT_NEAR(item.pageSizeMM(1).width(), 210, 1e-6);
    EXPECT_NEAR(item.pageSizeMM(1).height(), 297, 1e-6);
    EXPECT_EQ(item.scoreBoundingRect(), QRect(0, 0, 210, 297));

    // Negative distances are raised to 1.
    item.setSystemsDistance(-5);
    EXPECT_FLOAT_EQ(item.systemsDistance(), 1.f);
    item.setSystemsDistance(120);
    EXPECT_FLOAT_EQ(item.systemsDistance(), 120.f);
    // Reset returns the distance to the default of 75.
    item.resetSystemsDistance();
    EXPECT_FLOAT_EQ(item.systemsDistance(), 75.f);
    gmn::LayoutSettings s = item.layoutSettings();
    s.systemsDistance = 200;
    // The whole settings struct has to round-trip, not only the systems distance.
    item.setLayoutSettings(s);
    EXPECT_EQ(item.layoutSettings(), s);
}

TEST(QGuidoItem, LoadsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("melody.gmn"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kMelody.toUtf8());
    f.close();
    QGuidoQuickPaintedItem item;
    EXPECT_TRUE(item.setGMNFile(path));
    EXPECT_EQ(item.fileName(), path);
    EXPECT_EQ(item.gmnCode(), kMelody);
    // Loading a file points the painter's data path at the file's directory.
    EXPECT_EQ(item.guidoPainter()->dataPath(), dir.path());
    EXPECT_GT(item.scoreBoundingRect().width(), 0);

    // A missing file is refused without clearing the score already loaded.
    EXPECT_FALSE(item.setGMNFile(dir.filePath(QStringLiteral("missing.gmn"))));
    EXPECT_TRUE(item.isGMNValid()); // the loaded score stays
    EXPECT_GT(item.scoreBoundingRect().width(), 0);
}

int main(int argc, char** argv)
{
    // The platform is forced to offscreen only when none is set, and this must happen before
    // QGuiApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The items need a GUI application, so it is created before any test runs.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
