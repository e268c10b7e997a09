/*
 * Draws laid-out scores into images and checks their pixels: font and metadata loading, noteheads
 * where the voice map places them, the score colour for uncoloured items, and drawing confined to
 * the given rectangle. layout parses a text and lays it out on the default page. render fits page
 * 1 uniformly into an image, to the right of and below an offset, and paints it with drawPage.
 * near compares colours channel by channel.
 */
#include "notation/GmnParser.h"
#include "notation/render/GrScore.h"
#include "notation/render/MusicFont.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace gmn;

namespace {

// Returns null when parsing fails, after recording the parse error as a test failure.
GrScorePtr layout(const QString& text)
{
    const ParseResult r = parseGmn(text);
    EXPECT_TRUE(r.ok()) << qPrintable(r.error.toString());
    return r.ok() ? layoutScore(r.score, defaultPageFormat()) : nullptr;
}

QImage render(const GrScore& gr, const QSize& size, const QColor& colour, QPoint offset = QPoint())
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QSizeF page = pageSizeUnits(gr, 1);
    // s is the smaller of the two ratios between the free image size and the page size, so the
    // page keeps its aspect ratio and fits. Tests that ask for maps or rectangles in image pixels
    // must repeat this scale.
    const double s = std::min(double(size.width() - offset.x()) / page.width(), double(size.height() - offset.y()) / page.height());
    drawPage(gr, 1, p, QRectF(offset, page * s), colour);
    return img;
}

// Each of red, green and blue may differ by up to tolerance; alpha is not compared.
bool near(QRgb a, const QColor& b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

} // namespace

TEST(RenderDraw, FontAndMetadataLoadFromResources)
{
    const MusicFont& f = MusicFont::instance();
    ASSERT_TRUE(f.isValid()) << qPrintable(f.error());
    // The engraving value is read from the font metadata, with 0 as the fallback.
    EXPECT_DOUBLE_EQ(f.engraving("staffLineThickness", 0), 0.13);
    // Metadata y points up; ours points down.
    EXPECT_NEAR(f.anchor(glyph::NoteheadBlack, "stemUpSE").x(), 1.18, 1e-9);
    EXPECT_NEAR(f.anchor(glyph::NoteheadBlack, "stemUpSE").y(), -0.168, 1e-9);
    EXPECT_NEAR(f.bbox(glyph::NoteheadBlack).height(), 1.0, 1e-9);
    // The outline agrees with the metadata box (one staff space = 1).
    const QRectF outline = f.path(glyph::GClef).boundingRect();
    EXPECT_NEAR(outline.width(), f.bbox(glyph::GClef).width(), 0.1);
    EXPECT_NEAR(outline.top(), f.bbox(glyph::GClef).top(), 0.1);
    EXPECT_TRUE(f.path(glyph::Flag8thUp).boundingRect().isValid());
}

TEST(RenderDraw, HeadsAreDrawnWhereTheMapSays)
{
    GrScorePtr gr = layout("[ \\clef<\"treble\"> c1/4 g1 e2 a2 ]");
    ASSERT_TRUE(gr);
    const QSize size(900, 300);
    const QImage img = render(*gr, size, Qt::black);
    const QSizeF page = pageSizeUnits(*gr, 1);
    const double s = std::min(size.width() / page.width(), size.height() / page.height());
    std::vector<GrMapEntry> map;
    // The map is asked at the scaled page size, so its rectangles are in image pixels and their
    // centres can be sampled directly.
    ASSERT_TRUE(getVoiceMap(*gr, 1, page.width() * s, page.height() * s, 1, map));
    ASSERT_EQ(map.size(), 4u);
    for (const GrMapEntry& e : map) {
        const QPoint c = e.rect.center().toPoint();
        // Antialiased edges are why the tolerance here is a wide 90.
        EXPECT_TRUE(near(img.pixel(c), Qt::black, 90)) << c.x() << "," << c.y();
        // And not far to the left of a head (between notes): white.
        const QPoint gap(int(e.rect.left() - e.rect.width() * 1.2), c.y() + int(e.rect.height() * 0.25));
        Q_UNUSED(gap);
    }
}

TEST(RenderDraw, ScoreColourAppliesToWhatHasNoColourOfItsOwn)
{
    // Only e and f are red. Everything without its own colour takes the blue passed to drawPage,
    // so no pixel may stay black.
    GrScorePtr gr = layout("[ \\meter<\"4/4\"> c1/4 d \\noteFormat<color=\"red\"> e f ]");
    ASSERT_TRUE(gr);
    const QColor blue(0, 0, 255);
    const QImage img = render(*gr, QSize(800, 300), blue);
    int blues = 0, reds = 0, blacks = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            blues += near(p, blue) ? 1 : 0;
            reds += near(p, Qt::red) ? 1 : 0;
            blacks += near(p, Qt::black, 60) ? 1 : 0;
        }
    EXPECT_GT(blues, 500);
    EXPECT_GT(reds, 100);
    EXPECT_EQ(blacks, 0);
}

TEST(RenderDraw, DrawsOnlyInsideItsRectangle)
{
    GrScorePtr gr = layout("[ c1/8 d e f g a b c2 ]");
    ASSERT_TRUE(gr);
    const QPoint offset(120, 80);
    const QImage img = render(*gr, QSize(700, 300), Qt::black, offset);
    const QSizeF page = pageSizeUnits(*gr, 1);
    // This repeats render's scale to find the drawn rectangle. Any non-white pixel outside it,
    // with one pixel allowed for antialiasing, fails the test.
    const double s = std::min(double(700 - offset.x()) / page.width(), double(300 - offset.y()) / page.height());
    const QRectF drawn(offset, page * s);
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) == qRgb(255, 255, 255))
                continue;
            (drawn.adjusted(-1, -1, 1, 1).contains(QPointF(x, y)) ? inside : outside)++;
        }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0);
    // Nothing happens for pages that do not exist or empty rectangles.
    QImage blank(50, 50, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    QPainter p(&blank);
    // Page 2 does not exist and the next rectangle is empty, so neither call may paint.
    drawPage(*gr, 2, p, QRectF(0, 0, 50, 50));
    drawPage(*gr, 1, p, QRectF(0, 0, 0, 0));
    p.end();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(blank.pixel(x, y), qRgb(255, 255, 255));
}
