#include "notation/ArQueries.h"
#include "notation/GmnParser.h"
#include "notation/render/GrScore.h"
#include "notation/render/LayoutInternal.h"
#include "notation/render/MusicFont.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <set>

using namespace gmn;

namespace {

constexpr double SP = kUnitsPerSpace;

GrScorePtr lay(const QString& text, PageFormat format = defaultPageFormat(), LayoutSettings settings = {},
               bool resize = true)
{
    const ParseResult r = parseGmn(text);
    EXPECT_TRUE(r.ok()) << qPrintable(r.error.toString());
    if (!r.ok())
        return nullptr;
    return layoutScore(r.score, format, settings, resize);
}

std::vector<GrMapEntry> voiceMap(const GrScore& gr, int page = 1, int voice = 1)
{
    std::vector<GrMapEntry> m;
    const QSizeF s = pageSizeUnits(gr, page);
    EXPECT_TRUE(getVoiceMap(gr, page, s.width(), s.height(), voice, m));
    return m;
}

std::vector<const GrItem*> glyphs(const GrScore& gr, char16_t g, int page = 1)
{
    std::vector<const GrItem*> out;
    for (const GrItem& it : gr.pages[size_t(page - 1)].items)
        if (it.kind == GrItem::Glyph && it.glyph == g)
            out.push_back(&it);
    return out;
}

// Vertical stems: lines of the stem thickness.
std::vector<QLineF> stems(const GrScore& gr)
{
    std::vector<QLineF> out;
    const double t = MusicFont::instance().engraving("stemThickness", 0.12) * SP;
    for (const GrItem& it : gr.pages[0].items)
        if (it.kind == GrItem::Line && std::abs(it.thickness - t) < 1e-6 && std::abs(it.line.dx()) < 1e-6)
            out.push_back(it.line);
    return out;
}

int shapes(const GrScore& gr)
{
    int n = 0;
    for (const GrItem& it : gr.pages[0].items)
        n += it.kind == GrItem::Shape ? 1 : 0;
    return n;
}

} // namespace

TEST(RenderHelpers, ClefsPlaceNotesOnTheirLines)
{
    using layout::parseClef;
    using layout::staffPosition;
    struct Case {
        const char* clef;
        int octave;
        int step;
        int expected;
    };
    const Case cases[] = {
        {"treble", 1, 2, 0}, // e1 on the bottom line
        {"g", 2, 3, 8},      // f2 on the top line
        {"bass", -1, 4, 0},  // g-1 on the bottom line
        {"f", 0, 5, 8},      // a0 on the top line
        {"alto", 1, 0, 4},   // c1 on the middle line
        {"tenor", 1, 0, 6},  // c1 on the fourth line
        {"g-8", 0, 2, 0},    // e0 on the bottom line of the octave-down treble clef
        {"perc", 1, 5, 3},   // read as treble: a1 in the second space
        {"", 1, 2, 0},       // no clef: positions of the treble clef
    };
    for (const Case& c : cases)
        EXPECT_EQ(staffPosition(parseClef(c.clef), c.octave * 7 + c.step), c.expected) << c.clef;
    EXPECT_FALSE(parseClef("").visible);
    EXPECT_FALSE(parseClef("none").visible);
}

TEST(RenderHelpers, KeysMetersAndColours)
{
    struct KeyCase {
        const char* text;
        int fifths;
        bool ok;
    };
    const KeyCase keys[] = {{"G", 1, true}, {"F", -1, true}, {"Bb", -2, true}, {"f#", 3, true}, {"e&", -6, true}, {"a", 0, true}, {"3", 3, true}, {"-9", -7, true}, {"C#", 7, true}, {"x", 0, false}, {"G#", 0, false}, {"A#m", 7, true}};
    for (const KeyCase& k : keys) {
        bool ok = false;
        EXPECT_EQ(layout::parseKey(k.text, &ok), k.fifths) << k.text;
        EXPECT_EQ(ok, k.ok) << k.text;
    }
    // Key signature positions: treble sharps start on the top line, bass flats two steps lower.
    EXPECT_EQ(layout::keySignaturePositions(2, layout::parseClef("g")), (std::vector<int>{8, 5}));
    EXPECT_EQ(layout::keySignaturePositions(-3, layout::parseClef("f")), (std::vector<int>{2, 5, 1}));

    const layout::Meter six = layout::parseMeter("6/8");
    ASSERT_TRUE(six.valid);
    EXPECT_EQ(six.measureLength(), Rational(3, 4));
    EXPECT_EQ(six.beatGroups(), (std::vector<Rational>{Rational(3, 8), Rational(3, 8)}));
    EXPECT_EQ(layout::parseMeter("2+2+3/8").beatGroups(),
              (std::vector<Rational>{Rational(1, 4), Rational(1, 4), Rational(3, 8)}));
    EXPECT_EQ(layout::parseMeter("C").measureLength(), Rational(1));
    EXPECT_EQ(layout::parseMeter("C/").symbol, layout::MeterSymbol::CutTime);
    for (const char* bad : {"", "4", "4/0", "x/4", "4/-4", "/4"})
        EXPECT_FALSE(layout::parseMeter(bad).valid) << bad;

    EXPECT_EQ(parseColor("0x1b7edb"), QColor(0x1b, 0x7e, 0xdb));
    EXPECT_EQ(parseColor("0x11223380"), QColor(0x11, 0x22, 0x33, 0x80));
    EXPECT_EQ(parseColor("red"), QColor(Qt::red));
    EXPECT_FALSE(parseColor("0xzz").isValid());
    EXPECT_FALSE(parseColor("nocolour").isValid());
}

TEST(RenderLayout, UnitsAndDefaultPage)
{
    // One staff space is 6 pt.
    EXPECT_NEAR(unitsToCm(kUnitsPerSpace) * 10, 6.0 / 72 * 25.4, 1e-9);
    EXPECT_NEAR(cmToUnits(unitsToCm(1234.5)), 1234.5, 1e-9);
    const PageFormat f = defaultPageFormat();
    EXPECT_NEAR(unitsToCm(f.width), 21.0, 1e-9);
    EXPECT_NEAR(unitsToCm(f.height), 29.7, 1e-9);
    EXPECT_NEAR(unitsToCm(f.marginLeft), 2.0, 1e-9);

    // Without resizing, every page has the format's size.
    GrScorePtr gr = lay("[ c d e f ]", f, {}, false);
    ASSERT_TRUE(gr);
    EXPECT_NEAR(pageSizeMm(*gr, 1).width(), 210.0, 1e-6);
    EXPECT_NEAR(pageSizeMm(*gr, 1).height(), 297.0, 1e-6);
    EXPECT_EQ(pageSizeMm(*gr, 2), QSizeF(0, 0));
    EXPECT_EQ(pageSizeMm(*gr, 0), QSizeF(0, 0));
}

TEST(RenderLayout, ResizedPageIsTheMusicPlusMargins)
{
    const QString text = "[ \\meter<\"4/4\"> c/4 d e f | g a b c2 ]";
    PageFormat compact = defaultPageFormat();
    compact.marginLeft = compact.marginTop = compact.marginRight = compact.marginBottom = 0;
    GrScorePtr normal = lay(text);
    GrScorePtr tight = lay(text, compact);
    ASSERT_TRUE(normal && tight);
    const QSizeF a = pageSizeMm(*normal, 1), b = pageSizeMm(*tight, 1);
    // A short piece fits one system far narrower than the page.
    EXPECT_LT(a.width(), 170);
    EXPECT_GT(b.width(), 40);
    EXPECT_NEAR(a.width() - b.width(), 40.0, 0.5);
    EXPECT_NEAR(a.height() - b.height(), 40.0, 0.5);
    // The staff (four spaces high) is part of the music height.
    EXPECT_GT(b.height(), 4 * 6.0 / 72 * 25.4);
}

TEST(RenderLayout, NoteheadsSitOnTheirLinesAndSpaces)
{
    // The same staff positions in treble and bass clef: e g b d f on the lines.
    for (const char* text : {"[ \\clef<\"treble\"> e1/4 g b d2 f ]", "[ \\clef<\"bass\"> g-1/4 b d0 f a ]"}) {
        GrScorePtr gr = lay(text);
        ASSERT_TRUE(gr);
        const auto heads = voiceMap(*gr);
        ASSERT_EQ(heads.size(), 5u) << text;
        std::vector<GrMapEntry> staff;
        const QSizeF s = pageSizeUnits(*gr, 1);
        ASSERT_TRUE(getStaffMap(*gr, 1, s.width(), s.height(), 1, staff));
        ASSERT_EQ(staff.size(), 5u);
        const double bottom = staff[0].rect.bottom(), top = staff[0].rect.top();
        EXPECT_NEAR(bottom - top, 4 * SP, 1e-6);
        for (size_t i = 0; i < heads.size(); ++i) {
            EXPECT_NEAR(heads[i].rect.center().y(), bottom - double(i) * SP, 1e-6) << text << " note " << i;
            EXPECT_LT(heads[i].rect.center().x(), staff[i].rect.right());
            if (i) {
                EXPECT_GT(heads[i].rect.left(), heads[i - 1].rect.right());
            }
        }
    }
}

TEST(RenderLayout, StemsFollowTheMiddleLine)
{
    // g1 below the middle line: stem up on the right; d2 above: stem down on the left.
    GrScorePtr gr = lay("[ g1/4 d2/4 ]");
    ASSERT_TRUE(gr);
    const auto heads = voiceMap(*gr);
    const auto s = stems(*gr);
    ASSERT_EQ(s.size(), 2u);
    ASSERT_EQ(heads.size(), 2u);
    const QLineF& up = s[0].x1() < s[1].x1() ? s[0] : s[1];
    const QLineF& down = s[0].x1() < s[1].x1() ? s[1] : s[0];
    EXPECT_GT(up.x1(), heads[0].rect.center().x());
    EXPECT_LT(std::min(up.y1(), up.y2()), heads[0].rect.top() - 2 * SP);
    EXPECT_LT(down.x1(), heads[1].rect.center().x());
    EXPECT_GT(std::max(down.y1(), down.y2()), heads[1].rect.bottom() + 2 * SP);
    // Whole notes have no stem.
    EXPECT_TRUE(stems(*lay("[ c1/1 ]")).empty());
}

TEST(RenderLayout, BeamsGroupByBeat)
{
    struct Case {
        const char* text;
        int beams;
        int flags;
    };
    const Case cases[] = {
        {"[ \\meter<\"4/4\"> c1/8 d e f g a b c2 ]", 4, 0}, // by the quarter
        {"[ \\meter<\"6/8\"> c2/8 d e f g a ]", 2, 0},      // by the dotted quarter
        {"[ \\meter<\"3/8\"> c2/8 d e ]", 1, 0},
        {"[ \\meter<\"2/4\"> c1/8 _ d e ]", 1, 1}, // a rest breaks the beam
        {"[ \\meter<\"4/4\"> \\beamsOff c1/8 d e f ]", 0, 4},
        {"[ \\meter<\"4/4\"> \\beam(c1/8 d e f) ]", 1, 0}, // an explicit beam over two beats
        {"[ c1/8 d/4 e/8 ]", 0, 2},                        // no neighbour in the beat
    };
    for (const Case& c : cases) {
        GrScorePtr gr = lay(c.text);
        ASSERT_TRUE(gr);
        EXPECT_EQ(shapes(*gr), c.beams) << c.text;
        EXPECT_EQ(int(glyphs(*gr, glyph::Flag8thUp).size() + glyphs(*gr, glyph::Flag8thDown).size()), c.flags)
            << c.text;
    }
    // Sixteenths get a second beam.
    EXPECT_EQ(shapes(*lay("[ \\meter<\"2/4\"> c1/16 d e f ]")), 2);
}

TEST(RenderLayout, AccidentalsFollowKeyAndMeasure)
{
    struct Case {
        const char* text;
        int sharps, flats, naturals;
    };
    const Case cases[] = {
        {"[ \\key<\"G\"> f#1/4 f f g ]", 1, 0, 1}, // key sharp (signature only), then one natural
        {"[ c#1/4 c# | c# c ]", 2, 0, 1},          // repeated in a measure, renewed after the bar
        {"[ \\key<-2> b&1/4 e&2 b1 ]", 0, 2, 1},   // two signature flats, then a natural
        {"[ {c1/2, e&1, g#1} ]", 1, 1, 0},
    };
    for (const Case& c : cases) {
        GrScorePtr gr = lay(c.text);
        ASSERT_TRUE(gr);
        EXPECT_EQ(int(glyphs(*gr, glyph::AccidentalSharp).size()), c.sharps) << c.text;
        EXPECT_EQ(int(glyphs(*gr, glyph::AccidentalFlat).size()), c.flats) << c.text;
        EXPECT_EQ(int(glyphs(*gr, glyph::AccidentalNatural).size()), c.naturals) << c.text;
    }
}

TEST(RenderLayout, LedgerLinesAndOneLineStaves)
{
    const double ledger = MusicFont::instance().engraving("legerLineThickness", 0.16) * SP;
    auto ledgers = [&](const GrScore& gr) {
        int n = 0;
        for (const GrItem& it : gr.pages[0].items)
            n += it.kind == GrItem::Line && std::abs(it.thickness - ledger) < 1e-6 && it.line.dy() == 0.0
                         && it.line.length() < 3 * SP
                     ? 1
                     : 0;
        return n;
    };
    EXPECT_EQ(ledgers(*lay("[ c1/4 a0 e2 a2 c3 ]")), 1 + 2 + 0 + 1 + 2);

    // A one-line staff puts every note on its single line.
    GrScorePtr perc = lay("[ \\staffFormat<\"1-line\"> \\clef<\"perc\"> a1/4 c1 g2 _ ]");
    ASSERT_TRUE(perc);
    const auto heads = voiceMap(*perc);
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_DOUBLE_EQ(heads[0].rect.center().y(), heads[1].rect.center().y());
    EXPECT_DOUBLE_EQ(heads[0].rect.center().y(), heads[2].rect.center().y());
    EXPECT_EQ(ledgers(*perc), 0);
    EXPECT_EQ(glyphs(*perc, glyph::PercussionClef).size(), 1u);
}

TEST(RenderLayout, VoiceMapMatchesTheTimeMap)
{
    const QString text = "[ \\meter<\"3/4\"> c1/4 {e, g} _/8 f/8 | \\tuplet<\"-3-\">(a/12 b c2) d/4. e/8 | empty/4 f/2 ]";
    const ParseResult r = parseGmn(text);
    ASSERT_TRUE(r.ok());
    GrScorePtr gr = layoutScore(r.score, defaultPageFormat());
    const auto map = voiceMap(*gr);
    const auto times = voiceTimeMap(*r.score, 0);
    ASSERT_EQ(map.size(), times.size());
    for (size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i].segment.start, times[i].segment.start) << i;
        EXPECT_EQ(map[i].segment.end, times[i].segment.end) << i;
        EXPECT_FALSE(map[i].rect.isEmpty()) << i;
        if (i && map[i].segment.start > map[i - 1].segment.start) {
            EXPECT_GT(map[i].rect.left(), map[i - 1].rect.left()) << i;
        }
    }
    EXPECT_EQ(grDuration(*gr), Rational(9, 4));
    // Maps follow the size they are asked for (uniform fit, as drawn).
    std::vector<GrMapEntry> half;
    const QSizeF s = pageSizeUnits(*gr, 1);
    ASSERT_TRUE(getVoiceMap(*gr, 1, s.width() / 2, s.height() / 2, 1, half));
    EXPECT_NEAR(half[3].rect.left(), map[3].rect.left() / 2, 1e-6);
    EXPECT_FALSE(getVoiceMap(*gr, 2, s.width(), s.height(), 1, half));
    EXPECT_FALSE(getVoiceMap(*gr, 1, s.width(), s.height(), 2, half));
}

TEST(RenderLayout, SystemsBreakAtThePageWidthAndPagesAtItsHeight)
{
    QString text = "[ \\meter<\"4/4\"> ";
    for (int m = 0; m < 40; ++m)
        text += "c1/8 d e f g a b c2 | ";
    text += "]";
    GrScorePtr gr = lay(text);
    ASSERT_TRUE(gr);
    ASSERT_EQ(pageCount(*gr), 1);
    const QSizeF page = pageSizeUnits(*gr, 1);
    EXPECT_NEAR(page.width(), defaultPageFormat().width, 0.2 * SP); // justified systems fill the width
    const auto map = voiceMap(*gr);
    ASSERT_EQ(map.size(), 320u);
    for (const GrMapEntry& e : map) {
        EXPECT_GE(e.rect.left(), defaultPageFormat().marginLeft);
        EXPECT_LE(e.rect.right(), page.width() - defaultPageFormat().marginRight);
    }
    auto systemTops = [](const GrScore& g) {
        std::vector<GrMapEntry> staff;
        const QSizeF s = pageSizeUnits(g, 1);
        getStaffMap(g, 1, s.width(), s.height(), 1, staff);
        std::set<double> tops;
        for (const GrMapEntry& e : staff)
            tops.insert(e.rect.top());
        return std::vector<double>(tops.begin(), tops.end());
    };
    const std::vector<double> tops = systemTops(*gr);
    ASSERT_GT(tops.size(), 4u);

    // More distance between systems moves every system down by the difference.
    PageFormat tall = defaultPageFormat();
    tall.height = cmToUnits(200);
    LayoutSettings wide;
    wide.systemsDistance = 300;
    const std::vector<double> near = systemTops(*lay(text, tall));
    const std::vector<double> far = systemTops(*lay(text, tall, wide));
    ASSERT_EQ(near.size(), far.size());
    for (size_t i = 0; i < near.size(); ++i)
        EXPECT_NEAR(far[i] - near[i], 225.0 * double(i), 1e-6) << i;

    // A short page spreads the systems over several pages; every event is mapped once.
    PageFormat small = defaultPageFormat();
    small.height = cmToUnits(8);
    GrScorePtr paged = lay(text, small);
    ASSERT_GT(pageCount(*paged), 2);
    size_t total = 0;
    for (int p = 1; p <= pageCount(*paged); ++p) {
        total += voiceMap(*paged, p).size();
        EXPECT_LE(pageSizeUnits(*paged, p).height(), small.height + 1);
    }
    EXPECT_EQ(total, 320u);

    // \newSystem forces a break.
    GrScorePtr two = lay("[ c d e f \\newSystem g a b c2 ]");
    const auto m2 = voiceMap(*two);
    EXPECT_GT(m2[4].rect.top(), m2[3].rect.bottom());
}

TEST(RenderLayout, ColoursStayWithTheirNotes)
{
    GrScorePtr gr = lay("[ c1/4 \\noteFormat<color=\"red\"> d \\noteFormat<color=\"0x1b7edb\"> e "
                        "\\noteFormat<color=\"black\"> f \\noteFormat<color=\"green\">(g) a ]");
    ASSERT_TRUE(gr);
    auto heads = glyphs(*gr, glyph::NoteheadBlack);
    ASSERT_EQ(heads.size(), 6u);
    std::sort(heads.begin(), heads.end(), [](const GrItem* a, const GrItem* b) { return a->pos.x() < b->pos.x(); });
    EXPECT_FALSE(heads[0]->color.isValid()); // the score colour
    EXPECT_EQ(heads[1]->color, QColor(Qt::red));
    EXPECT_EQ(heads[2]->color, QColor(0x1b, 0x7e, 0xdb));
    EXPECT_EQ(heads[3]->color, QColor(Qt::black));
    EXPECT_EQ(heads[4]->color, QColor("green"));
    EXPECT_EQ(heads[5]->color, QColor(Qt::black)); // a range colour ends with its range
}

TEST(RenderLayout, SeveralVoicesShareTimeColumns)
{
    GrScorePtr gr = lay("{ [ c2/4 d e f ], [ c1/2 g0 ] }");
    ASSERT_TRUE(gr);
    EXPECT_EQ(gr->staffCount, 2);
    const auto v1 = voiceMap(*gr, 1, 1), v2 = voiceMap(*gr, 1, 2);
    ASSERT_EQ(v1.size(), 4u);
    ASSERT_EQ(v2.size(), 2u);
    EXPECT_NEAR(v1[0].rect.left(), v2[0].rect.left(), 1e-6);
    EXPECT_NEAR(v1[2].rect.left(), v2[1].rect.left(), 1e-6);
    EXPECT_GT(v2[0].rect.top(), v1[0].rect.bottom()); // second staff below the first
    // Two voices on one staff.
    GrScorePtr shared = lay("{ [ \\staff<1> c2/4 d ], [ \\staff<1> e1/2 ] }");
    EXPECT_EQ(shared->staffCount, 1);
}

TEST(RenderLayout, BarsUnderAMeterCountFromEachExplicitBar)
{
    const double thin = MusicFont::instance().engraving("thinBarlineThickness", 0.16) * SP;
    auto bars = [&](const char* text) {
        GrScorePtr gr = lay(text);
        int n = 0;
        for (const GrItem& it : gr->pages[0].items)
            n += it.kind == GrItem::Line && std::abs(it.thickness - thin) < 1e-6 && it.line.dx() == 0.0
                         && std::abs(it.line.dy()) > 3 * SP
                     ? 1
                     : 0;
        return n;
    };
    struct Case {
        const char* text;
        int thinBars;
    };
    const Case cases[] = {
        // Every full measure gets a bar; the final bar adds one thin line.
        {"[ \\meter<\"2/4\"> c/4 d e f g a ]", 2 + 1},
        // A lone explicit bar does not switch the others off.
        {"[ \\meter<\"2/4\"> c/4 d e f | g a b c2 ]", 3 + 1},
        // An upbeat: counting starts again at the explicit bar.
        {"[ \\meter<\"3/4\"> c/4 | d e f | g/2. ]", 2 + 1},
        {"[ \\meter<\"2/4\", autoBarlines=\"off\"> c/4 d e f ]", 0 + 1},
        {"[ c/4 d e f g a b c2 ]", 0 + 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bars(c.text), c.thinBars) << c.text;
    // Bars are drawn on every staff, and a \staff tag late in a voice does not move it.
    GrScorePtr two = lay("{ [ \\meter<\"2/4\"> c1/4 d e f ], [ \\meter<\"2/4\"> c0/4 d e {f, \\staff<1> a} ] }");
    EXPECT_EQ(two->staffCount, 2);
}

TEST(RenderLayout, TupletsAreNumberedOncePerGroup)
{
    struct Case {
        const char* text;
        char16_t digit;
        int count;
    };
    const Case cases[] = {
        {"[ c2/12 d e f/8 g ]", char16_t(glyph::Tuplet0 + 3), 1},
        {"[ c2/12 d e f g a ]", char16_t(glyph::Tuplet0 + 3), 2},
        {"[ c2/20 d e f g a/4 ]", char16_t(glyph::Tuplet0 + 5), 1},
        {"[ \\tuplet<\"-5:4-\">(c2/16 d e f g) ]", char16_t(glyph::Tuplet0 + 5), 1},
        {"[ c2/8 d e f ]", char16_t(glyph::Tuplet0 + 3), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(glyphs(*lay(c.text), c.digit).size()), c.count) << c.text;
}

TEST(RenderLayout, WholeMeasureRestStandsMidMeasure)
{
    GrScorePtr gr = lay("[ \\meter<\"4/4\"> c1/4 d e f | _/1 | g/1 ]");
    ASSERT_TRUE(gr);
    const double thin = MusicFont::instance().engraving("thinBarlineThickness", 0.16) * SP;
    std::vector<double> bars;
    for (const GrItem& it : gr->pages[0].items)
        if (it.kind == GrItem::Line && std::abs(it.thickness - thin) < 1e-6 && it.line.dx() == 0.0
            && std::abs(it.line.dy()) > 3 * SP)
            bars.push_back(it.line.x1());
    std::sort(bars.begin(), bars.end());
    ASSERT_GE(bars.size(), 2u);
    const auto map = voiceMap(*gr);
    ASSERT_EQ(map.size(), 6u);
    EXPECT_NEAR(map[4].rect.center().x(), (bars[0] + bars[1]) / 2, 0.5 * SP);
    // A whole note keeps its place right after the bar.
    EXPECT_LT(map[5].rect.left() - bars[1], 2 * SP);
}
