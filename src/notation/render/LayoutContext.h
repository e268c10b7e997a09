#pragma once
// Layout of the abstract representation into systems and pages.
//
// The work runs in four passes: (1) every voice is read once with its tags into
// note groups (a single note, a chord or a rest) with their staff positions and
// accidentals, plus staff changes, bars, beams, ties, slurs and tuplets; (2) the
// groups of all voices are merged into time columns with their natural spacing;
// (3) the columns are broken into systems that fit the page width and justified;
// (4) each system is engraved staff by staff and the systems are stacked into pages.
//
// Internal to the layout: the types and the engraver shared by the files of the passes.
#include "notation/render/GrScore.h"
#include "notation/render/LayoutInternal.h"
#include "notation/render/MusicFont.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace gmn {
namespace layout {

constexpr double SP = kUnitsPerSpace;
constexpr double HS = SP / 2;
constexpr int kNoAccidental = 99;

enum class BarType { None = 0, Single, Double, RepeatBegin, RepeatEnd, End };

struct Group
{
    int voice = 0;
    int staff = 0;
    Rational start, duration;
    bool rest = false;
    bool grace = false;
    bool empty = false;
    std::vector<int> events;   // AR event indices, lowest note first
    std::vector<int> pos;      // staff position per member
    std::vector<int> acc;      // accidental to draw per member (kNoAccidental: none)
    std::vector<QColor> color; // per member
    DisplayDuration dd;
    int dots = 0;
    int flags = 0;             // 1 for an eighth, 2 for a sixteenth ...
    int forcedStem = 0;        // 1 up, -1 down, 0 auto
    int restShift = 0;         // staff steps for rests of voices sharing a staff
    bool stemless = false;
    bool headX = false;        // cross noteheads (percussion clef)
    int column = -1;
    int beam = -1;             // index into beams
    std::vector<char16_t> articulations;
    QString dynamic;
    // Engraving results.
    double x = 0;
    bool up = true;
    double stemX = 0, stemTop = 0, stemBottom = 0;
    std::vector<double> headX0; // left edge per member
    std::vector<QRectF> headRect;
};

struct StaffChange
{
    Rational date;
    int kind = 0; // 0 clef, 1 key, 2 meter
    Clef clef;
    int key = 0;
    Meter meter;
};

struct StaffInfo
{
    std::vector<StaffChange> changes; // sorted by date
    std::map<Rational, BarType> bars; // explicit or automatic bars by date
    int lines = 5;
    double lineThickness = 0.13 * SP;
    QColor color;
    std::vector<int> voices;
    Clef clefAt(const Rational& d) const
    {
        Clef c;
        for (const StaffChange& ch : changes)
            if (ch.kind == 0 && ch.date <= d)
                c = ch.clef;
        return c;
    }
};

struct Beam
{
    std::vector<int> groups;
    QColor color;
};

struct Pair
{
    int a = -1, b = -1;         // group indices
    int memberA = 0, memberB = 0;
    QColor color;
};

struct Tuplet
{
    std::vector<int> groups;
    QString label;
    bool bracket = true;
};

struct TextMark
{
    QString text;
    int kind = 0; // 0 title, 1 composer
};

struct Column
{
    Rational date;
    BarType bar = BarType::None;
    std::vector<int> groups;
    std::vector<int> graces;
    std::vector<std::pair<int, StaffChange>> changes; // staff, change (not at date 0)
    double leftWidth = 0;  // room needed left of the note x
    double changesWidth = 0; // part of leftWidth taken by clef, key and meter changes
    double rightWidth = 0; // extent right of the note x
    double space = 0;      // natural duration space to the next column
    bool breakBefore = false;
    bool pageBefore = false;
    double x = 0;
    double barX = 0;
};

bool ratLess(const Rational& a, const Rational& b);
int naturalSemitone(int step);
int alterationOf(const ArEvent& e);
char16_t accidentalGlyph(int alt);
QColor tagColor(const ArTag& t);
QRectF itemBounds(const GrItem& it);
void translateItem(GrItem& it, double dx, double dy);

// ---------------------------------------------------------------------------
// The engraver: all passes over one score.
class Engraver
{
public:
    Engraver(const ArScore& ar, const PageFormat& format, const LayoutSettings& settings, bool resize)
        : m_ar(ar), m_format(format), m_settings(settings), m_resize(resize), m_font(MusicFont::instance())
    {
    }

    std::shared_ptr<GrScore> run();

private:
    void readVoices();
    void readVoice(int v);
    void autoBeams(int v, const std::vector<int>& groupsOfVoice, const std::vector<char>& beamsOff,
                   const std::vector<Rational>& barDates, const Meter& meter);
    void buildColumns();
    void breakSystems();
    void engraveSystem(size_t first, size_t last, bool lastSystem, int pageIndex);
    void engraveStaff(int staff, size_t first, size_t last, double x0, double x1, std::vector<GrItem>& out);
    void engraveGroup(Group& g, double top, const StaffInfo& st, std::vector<GrItem>& out);
    void engraveBeam(const Beam& b, std::vector<int> members, double top, std::vector<GrItem>& out);
    void finishPages();

    double glyphWidth(char16_t g, double scale = 1.0) const { return m_font.bbox(g).width() * SP * scale; }
    void glyphItem(std::vector<GrItem>& out, char16_t g, double x, double y, const QColor& c, double scale = 1.0) const
    {
        GrItem it;
        it.kind = GrItem::Glyph;
        it.glyph = g;
        it.pos = QPointF(x, y);
        it.scale = scale;
        it.color = c;
        out.push_back(it);
    }
    static void lineItem(std::vector<GrItem>& out, QPointF a, QPointF b, double thickness, const QColor& c)
    {
        GrItem it;
        it.kind = GrItem::Line;
        it.line = QLineF(a, b);
        it.thickness = thickness;
        it.color = c;
        out.push_back(it);
    }
    double yOf(double top, int pos) const { return top + (8 - pos) * HS; }
    struct HeaderState {
        Clef clef;
        int key = 0;
        Meter meter;
    };
    static HeaderState headerStateAt(const StaffInfo& st, const Rational& date);
    double headerWidth(int staff, const Rational& date, bool withMeter) const;
    double drawHeader(int staff, const Rational& date, bool withMeter, double x, double top, std::vector<GrItem>& out);
    void drawChange(int staff, const StaffChange& ch, double x, double top, std::vector<GrItem>& out);
    double changeWidth(const StaffChange& ch) const;
    double meterWidth(const Meter& m) const;
    bool meterChangeAt(const Rational& date) const;
    void curve(std::vector<GrItem>& out, QPointF a, QPointF b, double height, bool above, const QColor& c) const;

    const ArScore& m_ar;
    PageFormat m_format;
    LayoutSettings m_settings;
    bool m_resize;
    const MusicFont& m_font;

    std::vector<Group> m_groups;
    std::vector<std::vector<int>> m_eventGroup; // [voice][event] -> group
    std::vector<StaffInfo> m_staves;
    std::vector<int> m_voiceStaff;
    std::vector<Beam> m_beams;
    std::vector<Pair> m_ties;
    std::vector<Pair> m_slurs;
    std::vector<Tuplet> m_tuplets;
    std::vector<TextMark> m_texts;
    std::set<Rational, bool (*)(const Rational&, const Rational&)> m_systemBreaks { ratLess };
    std::set<Rational, bool (*)(const Rational&, const Rational&)> m_pageBreaks { ratLess };
    std::vector<Column> m_columns;
    Rational m_shortest { 1, 8 };
    std::vector<Rational> m_durations;

    struct System
    {
        size_t first = 0, last = 0; // column range, inclusive
        bool newPage = false;
    };
    std::vector<System> m_systems;

    // A laid-out system before it is placed on a page.
    struct SystemOut
    {
        std::vector<GrItem> items;
        std::vector<double> staffTop; // relative to the system's origin
        double top = 0, bottom = 0;   // extents relative to the origin
        bool newPage = false;
        std::vector<int> groups;
        double x0 = 0, x1 = 0;
    };
    std::vector<SystemOut> m_out;
    struct EventPlace
    {
        int page = -1;
        QRectF head;
        QRectF band;
    };
    std::vector<std::vector<EventPlace>> m_places; // [voice][event]
    struct StaffEntry
    {
        int staff = 0;
        TimeSegment segment;
        QRectF band;
    };
    std::vector<std::vector<StaffEntry>> m_staffEntries; // [page]
    std::shared_ptr<GrScore> m_gr;
};

} // namespace layout
} // namespace gmn
