#pragma once
// The shared state of one layout, and the passes that fill it.
//
// A score is laid out by five passes over one LayoutContext, each in its own file:
//  1. LayoutVoices.cpp    reads every voice with its tags into note groups (a single note, a
//                         chord or a rest) with their staff positions and accidentals, plus the
//                         staff changes, bars, beams, ties, slurs and tuplets;
//  2. LayoutColumns.cpp   merges the groups of all voices into time columns with their natural
//                         spacing;
//  3. LayoutSystems.cpp   breaks the columns into systems that fit the page width;
//  4. LayoutEngraving.cpp justifies each system and engraves it staff by staff, with the staff
//                         headers of LayoutHeaders.cpp, the note groups and beams of
//                         LayoutNotes.cpp and the ties, slurs and tuplets of LayoutSpanners.cpp;
//  5. LayoutPages.cpp     stacks the systems into pages and builds the time maps.
// Layout.cpp runs them and answers the engine's queries.
#include "notation/render/GrScore.h"
#include "notation/render/LayoutInternal.h"
#include "notation/render/MusicFont.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace gmn {
namespace layout {

constexpr double kSpace = kUnitsPerSpace; // one staff space
constexpr double kHalfSpace = kSpace / 2; // one staff step (line to space)
constexpr int kNoAccidental = 99;

// Ordered by strength: where two voices put a bar at the same date, the stronger one is drawn.
enum class BarType { None = 0,
                     Single,
                     Double,
                     RepeatBegin,
                     RepeatEnd,
                     End };

enum class StemDirection { Auto,
                           Up,
                           Down };

// In the order they stand at one date: clef, then key, then meter.
enum class StaffChangeKind { Clef,
                             Key,
                             Meter };

enum class TextMarkKind { Title,
                          Composer };

// A single note, a chord or a rest of one voice.
struct NoteGroup {
    int voice = 0;
    int staff = 0;
    Rational start, duration;
    bool rest = false;
    bool grace = false;
    bool empty = false;
    std::vector<int> events;      // event indices in the voice, lowest note first
    std::vector<int> positions;   // staff position per member
    std::vector<int> accidentals; // alteration to draw per member (kNoAccidental: none)
    std::vector<QColor> colors;   // per member
    DisplayDuration displayed;
    int dots = 0;
    int flags = 0; // 1 for an eighth, 2 for a sixteenth ...
    StemDirection forcedStem = StemDirection::Auto;
    int restShift = 0; // staff steps for rests of voices sharing a staff
    bool stemless = false;
    bool crossNoteheads = false;
    int column = -1;
    int beam = -1; // index into the beams
    std::vector<char16_t> articulations;
    QString dynamic;
    // Engraving results.
    double x = 0;
    bool stemUp = true;
    double stemX = 0, stemTop = 0, stemBottom = 0;
    std::vector<QRectF> headRects; // per member
};

// A clef, key or meter written on a staff.
struct StaffChange {
    Rational date;
    StaffChangeKind kind = StaffChangeKind::Clef;
    Clef clef;
    int key = 0;
    Meter meter;
};

struct StaffInfo {
    std::vector<StaffChange> changes; // sorted by date
    std::map<Rational, BarType> bars; // explicit or automatic bars by date
    int lines = 5;
    QColor color;
    std::vector<int> voices;
    Clef clefAt(const Rational& date) const;
};

struct Beam {
    std::vector<int> groups;
    QColor color;
};

// A tie or a slur: an arc from a member of one group to a member of a later one.
struct Arc {
    int from = -1, to = -1; // group indices
    int fromMember = 0, toMember = 0;
    QColor color;
};

struct Tuplet {
    std::vector<int> groups;
    QString label;
    bool bracket = true;
};

struct TextMark {
    QString text;
    TextMarkKind kind = TextMarkKind::Title;
};

// The groups of all voices that start at one date, with the bar before them.
struct Column {
    Rational date;
    BarType bar = BarType::None;
    std::vector<int> groups;
    std::vector<int> graces;
    std::vector<std::pair<int, StaffChange>> changes; // staff, change (not at date 0)
    double leftWidth = 0;                             // room needed left of the note x
    double changesWidth = 0;                          // part of leftWidth taken by clef, key and meter changes
    double rightWidth = 0;                            // extent right of the note x
    double space = 0;                                 // natural duration space to the next column
    bool breakBefore = false;
    bool pageBefore = false;
    // Placed in the engraving.
    double x = 0;
    double barX = 0;

    bool hasNotes() const { return !groups.empty() || !graces.empty(); }
};

struct System {
    size_t first = 0, last = 0; // column range, inclusive
    bool newPage = false;
};

// A system engraved before it is placed on a page.
struct EngravedSystem {
    std::vector<GrItem> items;
    std::vector<double> staffTops; // relative to the system's origin
    double top = 0, bottom = 0;    // extents relative to the origin
    std::vector<int> groups;
    double left = 0, right = 0;
};

struct LayoutContext {
    LayoutContext(const ArScore& score, const PageFormat& format, const LayoutSettings& settings,
                  bool resizePages);

    const ArScore& score;
    const PageFormat format;
    const LayoutSettings settings;
    const bool resizePages;
    const MusicFont& font;

    // Read from the voices.
    std::vector<NoteGroup> groups;
    std::vector<std::vector<int>> eventGroups; // [voice][event] -> group
    std::vector<StaffInfo> staves;
    std::vector<int> voiceStaves; // [voice] -> staff
    std::vector<Beam> beams;
    std::vector<Arc> ties;
    std::vector<Arc> slurs;
    std::vector<Tuplet> tuplets;
    std::vector<TextMark> texts;
    std::set<Rational> systemBreaks;
    std::set<Rational> pageBreaks;
    std::vector<Rational> durations; // of the groups that take time
    // Columns and systems.
    std::vector<Column> columns;
    Rational shortest{1, 8}; // reference duration of the spacing
    std::vector<System> systems;
    // Engraved systems, then the pages.
    std::vector<EngravedSystem> engraved;
    std::vector<GrPage> pages;

    // Width between the side margins.
    double writableWidth() const;
    double glyphWidth(char16_t glyph, double scale = 1.0) const;
    void addGlyph(std::vector<GrItem>& out, char16_t glyph, double x, double y, const QColor& color,
                  double scale = 1.0) const;
    static void addLine(std::vector<GrItem>& out, QPointF from, QPointF to, double thickness, const QColor& color);
    // A filled outline (beams, ties, slurs).
    static void addShape(std::vector<GrItem>& out, const QPainterPath& path, const QColor& color);
    // Vertical coordinate of staff position `position` on a staff whose top line is at `top`.
    static double yOf(double top, int position) { return top + (8 - position) * kHalfSpace; }
};

// The passes, in order.
void readVoices(LayoutContext& context);
void buildColumns(LayoutContext& context);
void breakSystems(LayoutContext& context);
void engraveSystems(LayoutContext& context);
void buildPages(LayoutContext& context);

// Staff headers and changes (LayoutHeaders.cpp).
double staffChangeWidth(const LayoutContext& context, const StaffChange& change);
double meterWidth(const LayoutContext& context, const Meter& meter);
bool meterChangeAt(const LayoutContext& context, const Rational& date);
// Width of the header (clef, key and, `withMeter`, meter) of `staff` at `date`, and of the
// widest header of all staves.
double headerWidth(const LayoutContext& context, int staff, const Rational& date, bool withMeter);
double systemHeaderWidth(const LayoutContext& context, const Rational& date, bool withMeter);
// Draws the header from `x` and returns where the music starts.
double drawHeader(const LayoutContext& context, int staff, const Rational& date, bool withMeter, double x,
                  double top, std::vector<GrItem>& out);
void drawStaffChange(const LayoutContext& context, int staff, const StaffChange& change, double x, double top,
                     std::vector<GrItem>& out);

// Note groups and beams (LayoutNotes.cpp). A beam sets the stems of its members, so beams
// are engraved before their groups.
void engraveGroup(const LayoutContext& context, NoteGroup& group, double top, const StaffInfo& staff,
                  std::vector<GrItem>& out);
void engraveBeam(LayoutContext& context, const Beam& beam, const std::vector<int>& members, double top,
                 std::vector<GrItem>& out);

// One staff of a system: its groups (engraved, in drawing order), the top of the staff and the
// system's left and right edges, where ties and slurs to other systems end.
struct StaffSpan {
    const std::vector<int>& groups;
    const std::set<int>& groupSet;
    double top, left, right;
};
// Ties, slurs and tuplets of the groups of a staff span (LayoutSpanners.cpp).
void engraveTies(const LayoutContext& context, const StaffSpan& span, std::vector<GrItem>& out);
void engraveSlurs(const LayoutContext& context, const StaffSpan& span, std::vector<GrItem>& out);
void engraveTuplets(const LayoutContext& context, const StaffSpan& span, std::vector<GrItem>& out);

// Small helpers.
int alterationOf(const ArEvent& event);
char16_t accidentalGlyph(int alteration);
QColor tagColor(const ArTag& tag);
QRectF itemBounds(const GrItem& item);
void translateItem(GrItem& item, double dx, double dy);

} // namespace layout
} // namespace gmn
