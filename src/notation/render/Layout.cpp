// Layout of the abstract representation into systems and pages.
//
// The work runs in four passes: (1) every voice is read once with its tags into
// note groups (a single note, a chord or a rest) with their staff positions and
// accidentals, plus staff changes, bars, beams, ties, slurs and tuplets; (2) the
// groups of all voices are merged into time columns with their natural spacing;
// (3) the columns are broken into systems that fit the page width and justified;
// (4) each system is engraved staff by staff and the systems are stacked into pages.
#include "notation/render/GrScore.h"
#include "notation/render/LayoutInternal.h"
#include "notation/render/MusicFont.h"

#include "debug/Debugging.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

TW_LOG_CHANNEL("notation-layout");

namespace gmn {

using namespace layout;

namespace {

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

bool ratLess(const Rational& a, const Rational& b) { return a < b; }

int naturalSemitone(int step)
{
    static const int s[] = { 0, 2, 4, 5, 7, 9, 11 };
    return s[std::clamp(step, 0, 6)];
}

int alterationOf(const ArEvent& e)
{
    int alt = e.semitone - naturalSemitone(e.step);
    while (alt > 6)
        alt -= 12;
    while (alt < -6)
        alt += 12;
    return std::clamp(alt + e.accidentals, -2, 2);
}

char16_t accidentalGlyph(int alt)
{
    switch (alt) {
    case -2: return glyph::AccidentalDoubleFlat;
    case -1: return glyph::AccidentalFlat;
    case 1: return glyph::AccidentalSharp;
    case 2: return glyph::AccidentalDoubleSharp;
    default: return glyph::AccidentalNatural;
    }
}

QColor tagColor(const ArTag& t)
{
    const TagParam* p = t.param(QStringLiteral("color"));
    if (!p)
        p = t.param(QStringLiteral("colour"));
    return p ? parseColor(p->value) : QColor();
}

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

// ---------------------------------------------------------------------------
// Pass 1: voices

void Engraver::readVoices()
{
    const int nv = int(m_ar.voices.size());
    // Staff of every voice: a \staff tag before its first event, else its own
    // number (later \staff tags, for cross-staff notes, are not followed).
    std::vector<int> ids(static_cast<size_t>(nv), 0);
    for (int v = 0; v < nv; ++v) {
        ids[size_t(v)] = v + 1;
        for (const ArTag& t : m_ar.voices[size_t(v)].tags)
            if (t.is("staff") && t.position == 0) {
                const int id = int(t.paramNumber(QStringLiteral("id"), 0, v + 1));
                if (id > 0 && id < 1000)
                    ids[size_t(v)] = id;
                break;
            }
    }
    std::vector<int> distinct = ids;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    m_staves.resize(distinct.size());
    m_voiceStaff.resize(size_t(nv));
    for (int v = 0; v < nv; ++v) {
        const int s = int(std::lower_bound(distinct.begin(), distinct.end(), ids[size_t(v)]) - distinct.begin());
        m_voiceStaff[size_t(v)] = s;
        m_staves[size_t(s)].voices.push_back(v);
    }
    m_eventGroup.resize(size_t(nv));
    for (int v = 0; v < nv; ++v)
        readVoice(v);
    for (StaffInfo& st : m_staves)
        std::stable_sort(st.changes.begin(), st.changes.end(),
                         [](const StaffChange& a, const StaffChange& b) { return a.date < b.date; });
}

void Engraver::readVoice(int v)
{
    const ArVoice& voice = m_ar.voices[size_t(v)];
    const int staff = m_voiceStaff[size_t(v)];
    StaffInfo& st = m_staves[size_t(staff)];
    const size_t n = voice.events.size();
    auto dateAt = [&](int position) {
        return position >= 0 && size_t(position) < n ? voice.events[size_t(position)].start : voice.duration;
    };

    // Tags by position; range tags are also looked up by coverage below.
    std::vector<std::vector<const ArTag*>> at(n + 1);
    for (const ArTag& t : voice.tags)
        at[size_t(std::clamp(t.position, 0, int(n)))].push_back(&t);

    // Range tags that format the events they cover.
    std::vector<std::vector<const ArTag*>> covering(n);
    for (const ArTag& t : voice.tags) {
        if (!t.isRange)
            continue;
        if (!(t.is("noteFormat") || t.is("restFormat") || t.is("staccato") || t.is("accent") || t.is("tenuto")
              || t.is("marcato") || t.is("fermata")))
            continue;
        for (int k = std::max(0, t.position); k < t.endPosition && size_t(k) < n; ++k)
            covering[size_t(k)].push_back(&t);
    }

    // Bars of the voice: the explicit ones, and under a meter a bar at the end
    // of every full measure, counted again from each explicit bar.
    std::vector<Rational> barDates;
    std::vector<std::pair<Rational, Meter>> meters;
    Meter firstMeter;
    bool autoBars = true;
    for (const ArTag& t : voice.tags) {
        BarType type = BarType::None;
        if (t.is("bar"))
            type = BarType::Single;
        else if (t.is("doubleBar"))
            type = BarType::Double;
        else if (t.is("endBar"))
            type = BarType::End;
        else if (t.is("repeatBegin"))
            type = BarType::RepeatBegin;
        else if (t.is("repeatEnd"))
            type = BarType::RepeatEnd;
        if (type != BarType::None) {
            const Rational d = dateAt(t.position);
            barDates.push_back(d);
            BarType& slot = st.bars[d];
            slot = std::max(slot, type);
        }
        if (t.is("meter")) {
            const Meter m = parseMeter(t.paramString(QStringLiteral("type"), 0));
            if (m.valid) {
                meters.push_back({ dateAt(t.position), m });
                if (!firstMeter.valid)
                    firstMeter = m;
            }
            if (t.paramString(QStringLiteral("autoBarlines"), -1, QStringLiteral("on")).toLower() == QLatin1String("off"))
                autoBars = false;
        }
    }
    std::sort(barDates.begin(), barDates.end());
    if (autoBars && !meters.empty()) {
        std::vector<Rational> automatic;
        size_t nextMeter = 0, nextBar = 0;
        Rational cur = meters[0].first;
        Rational len(0);
        for (int guard = 0; guard < 20000; ++guard) {
            while (nextMeter < meters.size() && meters[nextMeter].first <= cur) {
                len = meters[nextMeter].second.measureLength();
                ++nextMeter;
            }
            while (nextBar < barDates.size() && barDates[nextBar] <= cur)
                ++nextBar;
            if (len <= Rational(0))
                break;
            const Rational due = cur + len;
            Rational stop = due;
            if (nextBar < barDates.size() && barDates[nextBar] <= stop)
                stop = barDates[nextBar];
            if (nextMeter < meters.size() && meters[nextMeter].first < stop)
                stop = meters[nextMeter].first;
            if (!(stop < voice.duration))
                break;
            if (stop == due && !std::binary_search(barDates.begin(), barDates.end(), due))
                automatic.push_back(due);
            cur = stop;
        }
        for (const Rational& d : automatic) {
            barDates.push_back(d);
            BarType& slot = st.bars[d];
            slot = std::max(slot, BarType::Single);
        }
    }
    std::sort(barDates.begin(), barDates.end());

    // Walk the events with the running state of the tags.
    Clef clef;
    int key = 0;
    Meter meter = firstMeter;
    QColor noteColor;
    int stemMode = 0;
    bool stemsOff = false;
    bool beamsOffState = false;
    std::vector<char> beamsOff(n, 0);
    std::map<int, int> measureAlter; // diatonic -> alteration in force this measure
    size_t nextBar = 0;
    std::vector<int> voiceGroups;
    m_eventGroup[size_t(v)].assign(n, -1);
    const bool sharedStaff = st.voices.size() > 1;
    const int voiceOnStaff = int(std::find(st.voices.begin(), st.voices.end(), v) - st.voices.begin());

    for (size_t i = 0; i <= n; ++i) {
        for (const ArTag* t : at[i]) {
            const Rational d = dateAt(t->position);
            if (t->is("clef")) {
                clef = parseClef(t->paramString(QStringLiteral("type"), 0));
                StaffChange ch; ch.date = d; ch.kind = 0; ch.clef = clef;
                st.changes.push_back(ch);
            } else if (t->is("key")) {
                bool ok = false;
                const TagParam* p = t->param(QStringLiteral("key"), 0);
                key = p ? (p->numeric ? std::clamp(int(p->number), -7, 7) : parseKey(p->value, &ok)) : 0;
                StaffChange ch; ch.date = d; ch.kind = 1; ch.key = key;
                st.changes.push_back(ch);
                measureAlter.clear();
            } else if (t->is("meter")) {
                meter = parseMeter(t->paramString(QStringLiteral("type"), 0));
                if (meter.valid) {
                    StaffChange ch; ch.date = d; ch.kind = 2; ch.meter = meter;
                    st.changes.push_back(ch);
                }
            } else if (t->is("staffFormat")) {
                const QString style = t->paramString(QStringLiteral("style"), 0);
                const int lines = style.left(1).toInt();
                if (lines >= 1 && lines <= 7)
                    st.lines = lines;
                const QColor c = tagColor(*t);
                if (c.isValid())
                    st.color = c;
            } else if (t->is("noteFormat") && !t->isRange) {
                if (t->param(QStringLiteral("color")) || t->param(QStringLiteral("colour")))
                    noteColor = tagColor(*t);
            } else if (t->is("stemsUp")) {
                stemMode = 1; stemsOff = false;
            } else if (t->is("stemsDown")) {
                stemMode = -1; stemsOff = false;
            } else if (t->is("stemsAuto")) {
                stemMode = 0; stemsOff = false;
            } else if (t->is("stemsOff")) {
                stemsOff = true;
            } else if (t->is("beamsOff")) {
                beamsOffState = true;
            } else if (t->is("beamsAuto")) {
                beamsOffState = false;
            } else if (t->is("newSystem")) {
                m_systemBreaks.insert(d);
            } else if (t->is("newPage")) {
                m_pageBreaks.insert(d);
            } else if (t->is("title") && v == 0) {
                m_texts.push_back({ t->paramString(QStringLiteral("name"), 0), 0 });
            } else if (t->is("composer") && v == 0) {
                m_texts.push_back({ t->paramString(QStringLiteral("name"), 0), 1 });
            }
        }
        if (i == n)
            break;
        const ArEvent& e = voice.events[i];
        beamsOff[i] = beamsOffState;
        while (nextBar < barDates.size() && barDates[nextBar] <= e.start) {
            measureAlter.clear();
            ++nextBar;
        }
        if (m_eventGroup[size_t(v)][i] >= 0)
            continue; // already part of a chord

        Group g;
        g.voice = v;
        g.staff = staff;
        g.start = e.start;
        g.grace = e.grace;
        std::vector<int> members;
        if (e.chord >= 0 && size_t(e.chord) < voice.chords.size()) {
            const ArChord& c = voice.chords[size_t(e.chord)];
            for (int k = c.first; k < c.first + c.count && size_t(k) < n; ++k)
                if (voice.events[size_t(k)].chord == e.chord)
                    members.push_back(k);
        } else {
            members.push_back(int(i));
        }
        // Notes win over rests and empty events in a chord.
        std::vector<int> notes;
        for (int k : members)
            if (voice.events[size_t(k)].isNote())
                notes.push_back(k);
        const ArEvent* lead = &e;
        if (!notes.empty()) {
            lead = &voice.events[size_t(notes[0])];
        } else {
            g.rest = e.isRest();
            g.empty = !g.rest;
        }
        g.duration = lead->duration;
        for (int k : members)
            g.duration = max(g.duration, voice.events[size_t(k)].duration);
        g.dd = displayDuration(lead->written.isZero() ? lead->duration : lead->written);
        g.dots = std::max(lead->dots, g.dd.dots);
        {
            int f = 0;
            Rational b = g.dd.base;
            while (b < Rational(1, 4) && f < 6) {
                ++f;
                b = b * Rational(2);
            }
            g.flags = f;
        }
        g.forcedStem = sharedStaff && stemMode == 0 ? (voiceOnStaff == 0 ? 1 : -1) : stemMode;
        if (sharedStaff)
            g.restShift = voiceOnStaff == 0 ? 2 : -2;
        if (st.lines == 1 && g.forcedStem == 0)
            g.forcedStem = 1; // percussion lines keep their stems up
        g.stemless = stemsOff;
        const Clef staffClef = st.clefAt(e.start);

        // Members: sort notes by pitch, lowest first.
        std::vector<int> ordered = notes.empty() ? std::vector<int>{ members[0] } : notes;
        std::sort(ordered.begin(), ordered.end(), [&](int a, int b) {
            const ArEvent& ea = voice.events[size_t(a)];
            const ArEvent& eb = voice.events[size_t(b)];
            return ea.octave * 7 + ea.step < eb.octave * 7 + eb.step;
        });
        ordered.erase(std::unique(ordered.begin(), ordered.end(), [&](int a, int b) {
            const ArEvent& ea = voice.events[size_t(a)];
            const ArEvent& eb = voice.events[size_t(b)];
            return ea.octave == eb.octave && ea.step == eb.step && ea.midiKey() == eb.midiKey();
        }), ordered.end());
        static const int keySharps[] = { 3, 0, 4, 1, 5, 2, 6 };
        for (int k : ordered) {
            const ArEvent& m = voice.events[size_t(k)];
            g.events.push_back(k);
            QColor c = noteColor;
            for (const ArTag* tp : covering[size_t(k)])
                if (const ArTag& t = *tp; (t.is("noteFormat") || (t.is("restFormat") && m.isRest()))) {
                    const QColor rc = tagColor(t);
                    if (rc.isValid())
                        c = rc;
                }
            g.color.push_back(c);
            if (!m.isNote()) {
                g.pos.push_back(4);
                g.acc.push_back(kNoAccidental);
                continue;
            }
            const int diatonic = m.octave * 7 + m.step;
            int pos = st.lines == 1 ? 4 : staffPosition(staffClef, diatonic);
            pos = std::clamp(pos, -60, 60);
            g.pos.push_back(pos);
            // Accidental against the key and the measure so far.
            const int alt = alterationOf(m);
            int expected = 0;
            auto found = measureAlter.find(diatonic);
            if (found != measureAlter.end()) {
                expected = found->second;
            } else {
                for (int s = 0; s < std::abs(key) && s < 7; ++s) {
                    const int step = key > 0 ? keySharps[s] : keySharps[6 - s];
                    if (step == m.step)
                        expected = key > 0 ? 1 : -1;
                }
            }
            g.acc.push_back(alt != expected && st.lines != 1 ? alt : kNoAccidental);
            measureAlter[diatonic] = alt;
        }
        // Articulations and dynamics that apply to this event.
        std::vector<const ArTag*> applying = covering[i];
        for (const ArTag* t : at[i])
            if (!t->isRange)
                applying.push_back(t);
        for (const ArTag* tp : applying) {
            const ArTag& t = *tp;
            if (t.is("staccato"))
                g.articulations.push_back(glyph::ArticStaccatoAbove);
            else if (t.is("accent"))
                g.articulations.push_back(glyph::ArticAccentAbove);
            else if (t.is("tenuto"))
                g.articulations.push_back(glyph::ArticTenutoAbove);
            else if (t.is("marcato"))
                g.articulations.push_back(glyph::ArticMarcatoAbove);
            else if (t.is("fermata"))
                g.articulations.push_back(glyph::FermataAbove);
            else if (t.is("intens") && !t.isRange)
                g.dynamic = t.paramString(QStringLiteral("type"), 0);
        }
        const int gi = int(m_groups.size());
        for (int k : members)
            m_eventGroup[size_t(v)][size_t(k)] = gi;
        m_groups.push_back(g);
        if (!g.grace)
            voiceGroups.push_back(gi);
        if (!g.grace && !g.empty)
            m_durations.push_back(g.duration);
    }

    // Explicit beams.
    std::vector<char> inExplicitBeam(n, 0);
    for (const ArTag& t : voice.tags) {
        if (!t.is("beam") || !t.isRange)
            continue;
        Beam b;
        b.color = tagColor(t);
        for (int k = t.position; k < t.endPosition && size_t(k) < n; ++k) {
            inExplicitBeam[size_t(k)] = 1;
            const int gi = m_eventGroup[size_t(v)][size_t(k)];
            if (gi < 0 || m_groups[size_t(gi)].grace || m_groups[size_t(gi)].rest || m_groups[size_t(gi)].empty)
                continue;
            if (m_groups[size_t(gi)].flags < 1 || m_groups[size_t(gi)].beam >= 0)
                continue;
            if (b.groups.empty() || b.groups.back() != gi)
                b.groups.push_back(gi);
        }
        if (b.groups.size() >= 2) {
            for (int gi : b.groups)
                m_groups[size_t(gi)].beam = int(m_beams.size());
            m_beams.push_back(b);
        }
    }
    for (size_t k = 0; k < n; ++k)
        if (inExplicitBeam[k])
            beamsOff[k] = 1;
    autoBeams(v, voiceGroups, beamsOff, barDates, meter.valid ? meter : firstMeter);

    // Ties: notes of equal pitch in consecutive groups of a tie range.
    for (const ArTag& t : voice.tags) {
        if (!t.is("tie") || !t.isRange)
            continue;
        std::vector<int> gs;
        for (int k = t.position; k < t.endPosition && size_t(k) < n; ++k) {
            const int gi = m_eventGroup[size_t(v)][size_t(k)];
            if (gi >= 0 && (gs.empty() || gs.back() != gi) && !m_groups[size_t(gi)].grace)
                gs.push_back(gi);
        }
        for (size_t j = 0; j + 1 < gs.size(); ++j) {
            const Group& a = m_groups[size_t(gs[j])];
            const Group& b = m_groups[size_t(gs[j + 1])];
            if (a.rest || b.rest || a.empty || b.empty)
                continue;
            for (size_t ma = 0; ma < a.events.size(); ++ma)
                for (size_t mb = 0; mb < b.events.size(); ++mb)
                    if (voice.events[size_t(a.events[ma])].midiKey() == voice.events[size_t(b.events[mb])].midiKey())
                        m_ties.push_back({ gs[j], gs[j + 1], int(ma), int(mb), tagColor(t) });
        }
    }
    // Slurs from the first to the last group of the range.
    for (const ArTag& t : voice.tags) {
        if (!t.is("slur") || !t.isRange)
            continue;
        int first = -1, last = -1;
        for (int k = t.position; k < t.endPosition && size_t(k) < n; ++k) {
            const int gi = m_eventGroup[size_t(v)][size_t(k)];
            if (gi < 0 || m_groups[size_t(gi)].grace || m_groups[size_t(gi)].empty)
                continue;
            if (first < 0)
                first = gi;
            last = gi;
        }
        if (first >= 0 && last != first)
            m_slurs.push_back({ first, last, 0, 0, tagColor(t) });
    }
    // Tuplets: explicit ranges, then runs of the same tuplet ratio.
    std::vector<char> inTuplet(m_groups.size(), 0);
    for (const ArTag& t : voice.tags) {
        if (!t.is("tuplet") || !t.isRange)
            continue;
        Tuplet tu;
        QString fmt = t.paramString(QStringLiteral("format"), 0);
        QString digits;
        for (QChar c : fmt)
            if (c.isDigit() || c == QLatin1Char(':'))
                digits += c;
        tu.label = digits;
        tu.bracket = fmt.contains(QLatin1Char('-'));
        for (int k = t.position; k < t.endPosition && size_t(k) < n; ++k) {
            const int gi = m_eventGroup[size_t(v)][size_t(k)];
            if (gi >= 0 && !m_groups[size_t(gi)].grace && (tu.groups.empty() || tu.groups.back() != gi))
                tu.groups.push_back(gi);
        }
        for (int gi : tu.groups)
            inTuplet[size_t(gi)] = 1;
        if (tu.label.isEmpty() && !tu.groups.empty())
            tu.label = QString::number(m_groups[size_t(tu.groups[0])].dd.tupletNum);
        if (!tu.groups.empty() && tu.label != QLatin1String("1"))
            m_tuplets.push_back(tu);
    }
    for (size_t j = 0; j < voiceGroups.size();) {
        const Group& g0 = m_groups[size_t(voiceGroups[j])];
        if (g0.dd.tupletNum <= 1 || inTuplet[size_t(voiceGroups[j])] || g0.empty) {
            ++j;
            continue;
        }
        Tuplet tu;
        tu.label = QString::number(g0.dd.tupletNum);
        const Rational target = g0.dd.base * Rational(g0.dd.tupletDen);
        Rational sum(0);
        size_t k = j;
        while (k < voiceGroups.size()) {
            const Group& g = m_groups[size_t(voiceGroups[k])];
            if (g.dd.tupletNum != g0.dd.tupletNum || g.dd.tupletDen != g0.dd.tupletDen)
                break;
            tu.groups.push_back(voiceGroups[k]);
            sum += g.duration;
            ++k;
            if (sum >= target)
                break;
        }
        // A bracket unless the whole tuplet is one beam.
        const int beam = m_groups[size_t(tu.groups[0])].beam;
        tu.bracket = beam < 0;
        for (int gi : tu.groups)
            if (m_groups[size_t(gi)].beam != beam)
                tu.bracket = true;
        m_tuplets.push_back(tu);
        j = std::max(k, j + 1);
    }
}

void Engraver::autoBeams(int v, const std::vector<int>& groupsOfVoice, const std::vector<char>& beamsOff,
                         const std::vector<Rational>& barDates, const Meter& meter)
{
    const Meter m = meter.valid ? meter : parseMeter(QStringLiteral("4/4"));
    const std::vector<Rational> beats = m.beatGroups();
    auto beatOf = [&](const Rational& date, Rational* measureStart) {
        Rational ms(0);
        auto after = std::upper_bound(barDates.begin(), barDates.end(), date);
        if (after != barDates.begin())
            ms = *(after - 1);
        *measureStart = ms;
        Rational at = ms;
        int index = 0;
        const Rational len = m.measureLength();
        // Measures longer than the meter repeat the beat pattern.
        while (true) {
            for (const Rational& b : beats) {
                if (date < at + b)
                    return index;
                at += b;
                ++index;
                if (index > 4096)
                    return index;
            }
            if (beats.empty() || len <= Rational(0))
                return index;
        }
    };
    const ArVoice& voice = m_ar.voices[size_t(v)];
    std::vector<int> run;
    int runBeat = -1;
    Rational runMeasure, runEnd;
    auto flush = [&]() {
        if (run.size() >= 2) {
            Beam b;
            b.groups = run;
            for (int gi : run)
                m_groups[size_t(gi)].beam = int(m_beams.size());
            m_beams.push_back(b);
        }
        run.clear();
        runBeat = -1;
    };
    for (int gi : groupsOfVoice) {
        Group& g = m_groups[size_t(gi)];
        const bool off = !g.events.empty() && beamsOff[size_t(g.events[0])];
        if (g.rest || g.empty || g.flags < 1 || g.beam >= 0 || off || g.stemless) {
            flush();
            continue;
        }
        Rational ms;
        const int beat = beatOf(g.start, &ms);
        if (!run.empty() && (beat != runBeat || ms != runMeasure || g.start != runEnd))
            flush();
        run.push_back(gi);
        runBeat = beat;
        runMeasure = ms;
        runEnd = g.start + g.duration;
    }
    flush();
    Q_UNUSED(voice);
}

// ---------------------------------------------------------------------------
// Pass 2: columns

void Engraver::buildColumns()
{
    std::map<Rational, Column> cols;
    for (size_t gi = 0; gi < m_groups.size(); ++gi) {
        Group& g = m_groups[gi];
        Column& c = cols[g.start];
        c.date = g.start;
        if (g.grace)
            c.graces.push_back(int(gi));
        else
            c.groups.push_back(int(gi));
    }
    for (size_t s = 0; s < m_staves.size(); ++s) {
        for (const auto& b : m_staves[s].bars) {
            Column& c = cols[b.first];
            c.date = b.first;
            c.bar = std::max(c.bar, b.second);
        }
        for (const StaffChange& ch : m_staves[s].changes) {
            if (ch.date.isZero())
                continue;
            Column& c = cols[ch.date];
            c.date = ch.date;
            c.changes.push_back({ int(s), ch });
        }
    }
    // The final bar at the end of the music.
    const Rational end = m_ar.duration;
    if (!m_groups.empty()) {
        Column& c = cols[end];
        c.date = end;
        if (c.bar == BarType::None || c.bar == BarType::Single)
            c.bar = BarType::End;
    }
    for (const Rational& d : m_systemBreaks)
        if (d > Rational(0) && cols.count(d))
            cols[d].breakBefore = true;
    for (const Rational& d : m_pageBreaks)
        if (d > Rational(0) && cols.count(d))
            cols[d].breakBefore = cols[d].pageBefore = true;

    // The reference duration of the spacing: short enough to cover most notes,
    // but a few ornamental short notes do not stretch the whole score.
    if (!m_durations.empty()) {
        std::sort(m_durations.begin(), m_durations.end());
        m_shortest = min(Rational(1, 8), m_durations[m_durations.size() / 12]);
    }
    m_columns.clear();
    for (auto& kv : cols)
        m_columns.push_back(kv.second);

    const double spring = std::clamp(m_settings.spring, 0.2, 10.0) / 1.1;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        Column& c = m_columns[i];
        double left = 0, right = 0;
        for (int gi : c.groups) {
            Group& g = m_groups[size_t(gi)];
            g.column = int(i);
            if (g.empty)
                continue;
            const char16_t head = g.rest ? glyph::RestQuarter : glyph::NoteheadBlack;
            double w = glyphWidth(head);
            if (g.dd.base >= Rational(1))
                w = glyphWidth(glyph::NoteheadWhole);
            // Accidental columns and seconds in chords.
            int accCount = 0;
            for (int a : g.acc)
                if (a != kNoAccidental)
                    ++accCount;
            if (accCount)
                left = std::max(left, std::min(3, accCount) * 1.2 * SP + 0.2 * SP);
            bool second = false;
            for (size_t k = 1; k < g.pos.size(); ++k)
                if (g.pos[k] - g.pos[k - 1] == 1)
                    second = true;
            double r = w * (second ? 2 : 1);
            if (g.dots)
                r += (0.5 + 0.5 * g.dots) * SP;
            if (g.flags && g.beam < 0 && !g.rest)
                r += 0.8 * SP;
            right = std::max(right, r);
            if (second)
                left = std::max(left, w);
        }
        if (!c.graces.empty())
            left += double(c.graces.size()) * 1.4 * SP + 0.4 * SP;
        // Changes of clef, key and meter stand one after the other on each staff.
        std::stable_sort(c.changes.begin(), c.changes.end(),
                         [](const auto& a, const auto& b) { return a.second.kind < b.second.kind; });
        std::map<int, double> perStaff;
        for (const auto& ch : c.changes)
            perStaff[ch.first] += changeWidth(ch.second);
        double changes = 0;
        for (const auto& w : perStaff)
            changes = std::max(changes, w.second);
        c.leftWidth = left + changes;
        c.changesWidth = changes;
        c.rightWidth = right;
        Rational dt = i + 1 < m_columns.size() ? Rational(0) : Rational(0);
        if (i + 1 < m_columns.size())
            dt = m_columns[i + 1].date - c.date;
        else if (!c.groups.empty())
            dt = m_groups[size_t(c.groups[0])].duration;
        c.space = c.groups.empty() ? 0 : durationSpace(dt, m_shortest) * SP * spring;
        if (!c.groups.empty())
            c.space = std::max(c.space, right + 0.6 * SP);
    }
}

double Engraver::changeWidth(const StaffChange& ch) const
{
    switch (ch.kind) {
    case 0: return ch.clef.visible ? glyphWidth(glyph::GClef, 0.8) + 0.6 * SP : 0;
    case 1: return std::abs(ch.key) * 1.0 * SP + 0.8 * SP;
    default: return meterWidth(ch.meter) + 1.0 * SP;
    }
}

bool Engraver::meterChangeAt(const Rational& date) const
{
    for (const StaffInfo& st : m_staves)
        for (const StaffChange& ch : st.changes)
            if (ch.kind == 2 && ch.date == date)
                return true;
    return false;
}

double Engraver::meterWidth(const Meter& m) const
{
    if (!m.valid)
        return 0;
    if (m.symbol)
        return glyphWidth(glyph::TimeSigCommon);
    auto digits = [&](int v) {
        double w = 0;
        for (QChar c : QString::number(v))
            w += glyphWidth(char16_t(glyph::TimeSig0 + c.digitValue()));
        return w;
    };
    double num = 0;
    for (size_t i = 0; i < m.numerators.size(); ++i)
        num += digits(m.numerators[i]) + (i ? glyphWidth(glyph::TimeSigPlus) : 0.0);
    return std::max(num, digits(m.denominator));
}

// The clef and key in force on a staff at `date`, and the meter written there (at the start or
// where it changes).
Engraver::HeaderState Engraver::headerStateAt(const StaffInfo& st, const Rational& date)
{
    HeaderState h;
    for (const StaffChange& ch : st.changes) {
        if (!(ch.date <= date))
            continue;
        if (ch.kind == 0) h.clef = ch.clef;
        else if (ch.kind == 1) h.key = ch.key;
        else if (ch.date.isZero() || ch.date == date) h.meter = ch.meter;
    }
    return h;
}

double Engraver::headerWidth(int staff, const Rational& date, bool withMeter) const
{
    const StaffInfo& st = m_staves[size_t(staff)];
    const HeaderState h = headerStateAt(st, date);
    const Clef& clef = h.clef;
    const int key = h.key;
    const Meter& meter = h.meter;
    double w = 0.8 * SP;
    if (clef.visible)
        w += glyphWidth(clef.letter == 'f' ? glyph::FClef : glyph::GClef) + 1.0 * SP;
    if (key && clef.letter != 'p')
        w += std::abs(key) * 1.0 * SP + 0.6 * SP;
    if (withMeter && meter.valid)
        w += meterWidth(meter) + 1.0 * SP;
    return w + 0.8 * SP;
}

// ---------------------------------------------------------------------------
// Pass 3: systems

void Engraver::breakSystems()
{
    m_systems.clear();
    if (m_columns.empty())
        return;
    const double width = std::max(10 * SP, m_format.width - m_format.marginLeft - m_format.marginRight);
    auto incrementOf = [&](size_t i, bool firstInSystem) {
        const Column& c = m_columns[i];
        double inc = 0;
        if (!firstInSystem) {
            const Column& p = m_columns[i - 1];
            inc += p.space;
            if (c.bar != BarType::None)
                inc += 1.2 * SP;
        }
        // At a system start the changes are part of the system's header.
        return inc + (firstInSystem ? c.leftWidth - c.changesWidth : c.leftWidth);
    };
    size_t start = 0;
    double used = 0;
    double headerW = 0;
    for (size_t s = 0; s < m_staves.size(); ++s)
        headerW = std::max(headerW, headerWidth(int(s), Rational(0), true));
    used = headerW;
    size_t lastBreakable = 0; // a column with a bar before it
    bool newPage = false;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const bool first = i == start;
        if (!first && m_columns[i].breakBefore) {
            m_systems.push_back({ start, i - 1, newPage });
            newPage = m_columns[i].pageBefore;
            start = i;
            headerW = 0;
            for (size_t s = 0; s < m_staves.size(); ++s)
                headerW = std::max(headerW, headerWidth(int(s), m_columns[i].date, meterChangeAt(m_columns[i].date)));
            used = headerW + incrementOf(i, true);
            lastBreakable = i;
            continue;
        }
        const double inc = incrementOf(i, first);
        const bool endOnly = m_columns[i].groups.empty() && m_columns[i].graces.empty();
        if (!first && used + inc + m_columns[i].rightWidth > width && !endOnly) {
            size_t brk = lastBreakable > start ? lastBreakable : i;
            m_systems.push_back({ start, brk - 1, newPage });
            newPage = false;
            start = brk;
            headerW = 0;
            for (size_t s = 0; s < m_staves.size(); ++s)
                headerW = std::max(headerW, headerWidth(int(s), m_columns[brk].date, meterChangeAt(m_columns[brk].date)));
            used = headerW;
            for (size_t k = brk; k <= i; ++k)
                used += incrementOf(k, k == brk);
            lastBreakable = m_columns[i].bar != BarType::None ? i : start;
            continue;
        }
        used += inc;
        if (m_columns[i].bar != BarType::None && !first)
            lastBreakable = i;
    }
    m_systems.push_back({ start, m_columns.size() - 1, newPage });
    // A system made only of the closing bar joins the previous one.
    if (m_systems.size() > 1) {
        const System& s = m_systems.back();
        bool empty = true;
        for (size_t i = s.first; i <= s.last; ++i)
            if (!m_columns[i].groups.empty() || !m_columns[i].graces.empty())
                empty = false;
        if (empty) {
            m_systems[m_systems.size() - 2].last = s.last;
            m_systems.pop_back();
        }
    }
}

// ---------------------------------------------------------------------------
// Pass 4: engraving

void Engraver::curve(std::vector<GrItem>& out, QPointF a, QPointF b, double height, bool above,
                     const QColor& c) const
{
    const double dir = above ? -1 : 1;
    const double mid = m_font.engraving("slurMidpointThickness", 0.22) * SP;
    const double endT = m_font.engraving("slurEndpointThickness", 0.1) * SP;
    const QPointF d = b - a;
    const QPointF c1 = a + QPointF(d.x() * 0.25, d.y() * 0.25 + dir * height);
    const QPointF c2 = a + QPointF(d.x() * 0.75, d.y() * 0.75 + dir * height);
    QPainterPath p;
    p.moveTo(a + QPointF(0, -dir * endT / 2));
    p.cubicTo(c1, c2, b + QPointF(0, -dir * endT / 2));
    p.lineTo(b + QPointF(0, dir * endT / 2));
    p.cubicTo(c2 + QPointF(0, dir * mid), c1 + QPointF(0, dir * mid), a + QPointF(0, dir * endT / 2));
    p.closeSubpath();
    GrItem it;
    it.kind = GrItem::Shape;
    it.shape = p;
    it.color = c;
    out.push_back(it);
}

double Engraver::drawHeader(int staff, const Rational& date, bool withMeter, double x, double top,
                            std::vector<GrItem>& out)
{
    const StaffInfo& st = m_staves[size_t(staff)];
    const HeaderState h = headerStateAt(st, date);
    const Clef& clef = h.clef;
    const int key = h.key;
    const Meter& meter = h.meter;
    x += 0.8 * SP;
    const QColor c = st.color;
    if (clef.visible) {
        char16_t g = glyph::GClef;
        int pos = 2 * (clef.line - 1);
        if (clef.letter == 'f') g = glyph::FClef;
        else if (clef.letter == 'c') g = glyph::CClef;
        else if (clef.letter == 'p') { g = glyph::PercussionClef; pos = 4; }
        if (st.lines == 1)
            pos = 4;
        glyphItem(out, g, x, yOf(top, pos), c);
        x += glyphWidth(g) + 1.0 * SP;
    }
    if (key && clef.letter != 'p' && st.lines == 5) {
        const char16_t g = key > 0 ? glyph::AccidentalSharp : glyph::AccidentalFlat;
        for (int p : keySignaturePositions(key, clef)) {
            glyphItem(out, g, x, yOf(top, p), c);
            x += 1.0 * SP;
        }
        x += 0.6 * SP;
    }
    if (withMeter && meter.valid) {
        StaffChange ch;
        ch.kind = 2;
        ch.meter = meter;
        drawChange(staff, ch, x, top, out);
        x += meterWidth(meter) + 1.0 * SP;
    }
    return x + 0.8 * SP;
}

void Engraver::drawChange(int staff, const StaffChange& ch, double x, double top, std::vector<GrItem>& out)
{
    const StaffInfo& st = m_staves[size_t(staff)];
    const QColor c = st.color;
    if (ch.kind == 0) {
        if (!ch.clef.visible)
            return;
        char16_t g = ch.clef.letter == 'f' ? glyph::FClef : ch.clef.letter == 'c' ? glyph::CClef
                   : ch.clef.letter == 'p' ? glyph::PercussionClef : glyph::GClef;
        const int pos = ch.clef.letter == 'p' || st.lines == 1 ? 4 : 2 * (ch.clef.line - 1);
        glyphItem(out, g, x, yOf(top, pos), c, 0.8);
    } else if (ch.kind == 1) {
        const Clef clef = st.clefAt(ch.date);
        const char16_t g = ch.key > 0 ? glyph::AccidentalSharp : glyph::AccidentalFlat;
        for (int p : keySignaturePositions(ch.key, clef)) {
            glyphItem(out, g, x, yOf(top, p), c);
            x += 1.0 * SP;
        }
    } else if (ch.meter.valid) {
        const Meter& m = ch.meter;
        const double mid = st.lines == 1 ? yOf(top, 4) : yOf(top, 4);
        if (m.symbol) {
            glyphItem(out, m.symbol == 1 ? glyph::TimeSigCommon : glyph::TimeSigCut, x, mid, c);
            return;
        }
        // Numerator above the middle line, denominator below, centred on each other.
        QString num;
        for (size_t i = 0; i < m.numerators.size(); ++i)
            num += (i ? QStringLiteral("+") : QString()) + QString::number(m.numerators[i]);
        const QString den = QString::number(m.denominator);
        auto digitsWidth = [&](const QString& s) {
            double w = 0;
            for (QChar ch2 : s)
                w += glyphWidth(ch2 == QLatin1Char('+') ? char16_t(glyph::TimeSigPlus)
                                                        : char16_t(glyph::TimeSig0 + ch2.digitValue()));
            return w;
        };
        const double wn = digitsWidth(num), wd = digitsWidth(den), w = std::max(wn, wd);
        auto draw = [&](const QString& s, double width, double y) {
            double xx = x + (w - width) / 2;
            for (QChar ch2 : s) {
                const char16_t g = ch2 == QLatin1Char('+') ? char16_t(glyph::TimeSigPlus)
                                                          : char16_t(glyph::TimeSig0 + ch2.digitValue());
                glyphItem(out, g, xx, y, c);
                xx += glyphWidth(g);
            }
        };
        draw(num, wn, mid - SP);
        draw(den, wd, mid + SP);
    }
}

void Engraver::engraveGroup(Group& g, double top, const StaffInfo& st, std::vector<GrItem>& out)
{
    if (g.empty)
        return;
    const double scale = g.grace ? 0.65 : 1.0;
    const double x = g.x;
    g.headRect.assign(g.events.size(), QRectF());
    g.headX0.assign(g.events.size(), x);
    const QColor groupColor = g.color.empty() ? QColor() : g.color[0];

    if (g.rest) {
        char16_t r = glyph::RestQuarter;
        int pos = 4;
        const Rational b = g.dd.base;
        if (b >= Rational(2)) { r = glyph::RestDoubleWhole; pos = 5; }
        else if (b >= Rational(1)) { r = glyph::RestWhole; pos = 6; }
        else if (b >= Rational(1, 2)) { r = glyph::RestHalf; pos = 4; }
        else if (b >= Rational(1, 4)) r = glyph::RestQuarter;
        else r = char16_t(glyph::Rest8th + std::min(4, g.flags - 1));
        if (st.lines == 1 && b >= Rational(1))
            pos = 6;
        pos += g.restShift;
        const double y = yOf(top, pos);
        glyphItem(out, r, x, y, groupColor, scale);
        QRectF bb = m_font.bbox(r);
        g.headRect[0] = QRectF(x + bb.left() * SP, y + bb.top() * SP, bb.width() * SP, bb.height() * SP);
        if (g.dots) {
            double dx = x + bb.right() * SP + 0.4 * SP;
            for (int d = 0; d < g.dots; ++d, dx += 0.5 * SP)
                glyphItem(out, glyph::AugmentationDot, dx, yOf(top, 5), groupColor);
        }
        return;
    }

    // Notehead and stem direction.
    char16_t head = glyph::NoteheadBlack;
    if (g.dd.base >= Rational(2)) head = glyph::NoteheadDoubleWhole;
    else if (g.dd.base >= Rational(1)) head = glyph::NoteheadWhole;
    else if (g.dd.base >= Rational(1, 2)) head = glyph::NoteheadHalf;
    const double headW = glyphWidth(head, scale);
    const bool hasStem = g.dd.base < Rational(1) && !g.stemless;
    if (g.beam < 0) {
        if (g.forcedStem)
            g.up = g.forcedStem > 0;
        else {
            const int lo = g.pos.front(), hi = g.pos.back();
            g.up = (4 - lo) > (hi - 4);
        }
    }
    // Seconds in chords: the upper note of a second goes right of an up stem,
    // the lower one left of a down stem.
    std::vector<int> side(g.pos.size(), 0);
    if (g.up) {
        for (size_t k = 1; k < g.pos.size(); ++k)
            if (g.pos[k] - g.pos[k - 1] <= 1 && side[k - 1] == 0)
                side[k] = 1;
    } else {
        for (size_t k = g.pos.size() - 1; k-- > 0;)
            if (g.pos[k + 1] - g.pos[k] <= 1 && side[k + 1] == 0)
                side[k] = -1;
    }
    const double stemW = m_font.engraving("stemThickness", 0.12) * SP;
    const QPointF upAnchor = m_font.anchor(glyph::NoteheadBlack, "stemUpSE") * SP * scale;
    const QPointF downAnchor = m_font.anchor(glyph::NoteheadBlack, "stemDownNW") * SP * scale;
    const double headStemX = g.up ? x + upAnchor.x() - stemW / 2 : x + downAnchor.x() + stemW / 2;

    // Ledger lines.
    const double ledgerExt = m_font.engraving("legerLineExtension", 0.4) * SP * scale;
    const double ledgerT = m_font.engraving("legerLineThickness", 0.16) * SP;
    if (st.lines == 5) {
        const int lo = g.pos.front(), hi = g.pos.back();
        double lx0 = x, lx1 = x + headW;
        for (size_t k = 0; k < side.size(); ++k) {
            if (side[k] > 0) lx1 = x + 2 * headW - stemW;
            if (side[k] < 0) lx0 = x - headW + stemW;
        }
        for (int p = -2; p >= lo; p -= 2)
            lineItem(out, QPointF(lx0 - ledgerExt, yOf(top, p)), QPointF(lx1 + ledgerExt, yOf(top, p)), ledgerT, st.color);
        for (int p = 10; p <= hi; p += 2)
            lineItem(out, QPointF(lx0 - ledgerExt, yOf(top, p)), QPointF(lx1 + ledgerExt, yOf(top, p)), ledgerT, st.color);
    }

    // Heads, accidentals, dots.
    int accColumn = 0;
    std::vector<std::pair<int, int>> placed; // pos, column
    for (size_t k = g.pos.size(); k-- > 0;) {
        const double hx = side[k] > 0 ? x + headW - stemW : side[k] < 0 ? x - headW + stemW : x;
        const double y = yOf(top, g.pos[k]);
        const QColor c = g.color[k];
        glyphItem(out, g.headX ? char16_t(glyph::NoteheadXBlack) : head, hx, y, c, scale);
        g.headX0[k] = hx;
        const QRectF bb = m_font.bbox(head);
        g.headRect[k] = QRectF(hx + bb.left() * SP * scale, y + bb.top() * SP * scale, bb.width() * SP * scale,
                               bb.height() * SP * scale);
        if (g.acc[k] != kNoAccidental) {
            // Stagger accidentals that would collide (less than three spaces apart).
            int col = 0;
            for (bool clash = true; clash && col < 6;) {
                clash = false;
                for (const auto& pc : placed)
                    if (pc.second == col && std::abs(pc.first - g.pos[k]) < 6)
                        clash = true;
                if (clash)
                    ++col;
            }
            placed.push_back({ g.pos[k], col });
            accColumn = std::max(accColumn, col);
            const char16_t a = accidentalGlyph(g.acc[k]);
            const double leftmost = std::min(x, hx);
            glyphItem(out, a, leftmost - 0.2 * SP * scale - glyphWidth(a, scale) - col * 1.1 * SP * scale, y, c, scale);
        }
        if (g.dots) {
            const int dp = (g.pos[k] % 2 == 0) ? g.pos[k] + 1 : g.pos[k];
            double dx = x + headW * (std::count(side.begin(), side.end(), 1) ? 2 : 1) + 0.35 * SP;
            if (g.up && g.flags && g.beam < 0)
                dx += 0.7 * SP;
            for (int d = 0; d < g.dots; ++d, dx += 0.5 * SP)
                glyphItem(out, glyph::AugmentationDot, dx, yOf(top, dp), c, scale);
        }
    }

    // Stem and flag (beamed stems are drawn with their beam).
    const double lowY = yOf(top, g.pos.front()), highY = yOf(top, g.pos.back());
    g.stemX = headStemX;
    if (hasStem) {
        double len = 3.5 * SP * scale;
        if (g.flags >= 2 && g.beam < 0)
            len += (g.flags - 1) * 0.5 * SP;
        if (g.up) {
            double tip = highY - len;
            if (!g.grace)
                tip = std::min(tip, yOf(top, 4));
            g.stemBottom = lowY + upAnchor.y();
            g.stemTop = tip;
        } else {
            double tip = lowY + len;
            if (!g.grace)
                tip = std::max(tip, yOf(top, 4));
            g.stemTop = highY + downAnchor.y();
            g.stemBottom = tip;
        }
        if (g.beam < 0) {
            lineItem(out, QPointF(g.stemX, g.stemBottom), QPointF(g.stemX, g.stemTop), stemW, groupColor);
            if (g.flags > 0) {
                const int level = std::min(4, g.flags) - 1;
                if (g.up)
                    glyphItem(out, char16_t(glyph::Flag8thUp + 2 * level), g.stemX - stemW / 2, g.stemTop, groupColor, scale);
                else
                    glyphItem(out, char16_t(glyph::Flag8thDown + 2 * level), g.stemX - stemW / 2, g.stemBottom, groupColor, scale);
            }
            if (g.grace && g.flags > 0) {
                // The slash of a grace note.
                const QPointF a(g.stemX - 0.6 * SP, g.stemTop + 1.8 * SP);
                lineItem(out, a, a + QPointF(1.4 * SP, -1.0 * SP), stemW, groupColor);
            }
        }
    }

    // Articulations: on the notehead side, fermatas above.
    double aboveY = std::min(highY - SP, yOf(top, 9));
    double belowY = std::max(lowY + SP, yOf(top, -1));
    for (char16_t a : g.articulations) {
        const bool fermata = a == glyph::FermataAbove;
        const bool above = fermata || !g.up;
        char16_t gl = above ? a : char16_t(a + 1);
        const QRectF bb = m_font.bbox(gl);
        const double cx = x + headW / 2 - bb.width() * SP / 2 - bb.left() * SP;
        if (above) {
            double y = (fermata ? std::min(aboveY, (hasStem && g.up ? g.stemTop : highY) - 0.8 * SP) : highY - 1.0 * SP);
            y = std::min(y, aboveY);
            if (!fermata && st.lines == 5 && g.pos.back() < 8 && g.pos.back() % 2 == 0)
                y -= 0.0;
            glyphItem(out, gl, cx, y - bb.bottom() * SP, groupColor);
            aboveY = y - bb.height() * SP - 0.3 * SP;
        } else {
            double y = std::max(belowY, lowY + 1.0 * SP);
            glyphItem(out, gl, cx, y - bb.top() * SP, groupColor);
            belowY = y + bb.height() * SP + 0.3 * SP;
        }
    }
    if (!g.dynamic.isEmpty()) {
        double dx = x - 0.4 * SP;
        const double y = std::max(yOf(top, -5), (hasStem && !g.up ? g.stemBottom : lowY) + 2.5 * SP);
        for (QChar ch : g.dynamic) {
            char16_t gl = 0;
            switch (ch.toLatin1()) {
            case 'p': gl = glyph::DynamicP; break;
            case 'm': gl = glyph::DynamicM; break;
            case 'f': gl = glyph::DynamicF; break;
            case 'r': gl = glyph::DynamicR; break;
            case 's': gl = glyph::DynamicS; break;
            case 'z': gl = glyph::DynamicZ; break;
            default: break;
            }
            if (!gl)
                continue;
            glyphItem(out, gl, dx, y, groupColor);
            dx += glyphWidth(gl) + 0.05 * SP;
        }
    }
}

void Engraver::engraveBeam(const Beam& b, std::vector<int> members, double top, std::vector<GrItem>& out)
{
    if (members.size() < 2)
        return;
    // Direction: the note farthest from the middle line decides.
    int lo = 1000, hi = -1000, forced = 0;
    for (int gi : members) {
        const Group& g = m_groups[size_t(gi)];
        lo = std::min(lo, g.pos.front());
        hi = std::max(hi, g.pos.back());
        if (g.forcedStem)
            forced = g.forcedStem;
    }
    const bool up = forced ? forced > 0 : (4 - lo) > (hi - 4);
    const double stemW = m_font.engraving("stemThickness", 0.12) * SP;
    const double beamT = m_font.engraving("beamThickness", 0.5) * SP;
    const double beamGap = m_font.engraving("beamSpacing", 0.25) * SP;
    const QPointF upAnchor = m_font.anchor(glyph::NoteheadBlack, "stemUpSE") * SP;
    const QPointF downAnchor = m_font.anchor(glyph::NoteheadBlack, "stemDownNW") * SP;
    std::vector<double> sx, tipNatural, headEnd;
    int maxFlags = 1;
    for (int gi : members) {
        Group& g = m_groups[size_t(gi)];
        g.up = up;
        const double lowY = yOf(top, g.pos.front()), highY = yOf(top, g.pos.back());
        g.stemX = up ? g.x + upAnchor.x() - stemW / 2 : g.x + downAnchor.x() + stemW / 2;
        sx.push_back(g.stemX);
        tipNatural.push_back(up ? highY - 3.5 * SP : lowY + 3.5 * SP);
        headEnd.push_back(up ? lowY + upAnchor.y() : highY + downAnchor.y());
        maxFlags = std::max(maxFlags, g.flags);
    }
    const size_t n = members.size();
    double slope = (sx.back() - sx.front()) > 1e-6
        ? (tipNatural.back() - tipNatural.front()) / (sx.back() - sx.front()) : 0;
    const double maxRise = (sx.back() - sx.front() < 6 * SP ? 0.5 : 1.0) * SP;
    const double rise = std::clamp(slope * (sx.back() - sx.front()), -maxRise, maxRise);
    slope = (sx.back() - sx.front()) > 1e-6 ? rise / (sx.back() - sx.front()) : 0;
    // Place the beam so every stem keeps its natural length at least; extra
    // beams make room for themselves.
    const double extra = (maxFlags - 1) * (beamT + beamGap);
    double offset = up ? 1e18 : -1e18;
    for (size_t k = 0; k < n; ++k) {
        const double need = tipNatural[k] + (up ? -extra : extra) - slope * (sx[k] - sx[0]);
        offset = up ? std::min(offset, need) : std::max(offset, need);
    }
    // Beams far from the staff are pulled to the middle line.
    const double mid = yOf(top, 4);
    if (up && offset > mid && false)
        offset = mid;
    auto beamY = [&](double xx) { return offset + slope * (xx - sx[0]); };
    const QColor c = b.color;
    for (size_t k = 0; k < n; ++k) {
        Group& g = m_groups[size_t(members[k])];
        const double tip = beamY(sx[k]);
        if (up) { g.stemTop = tip; g.stemBottom = headEnd[k]; }
        else { g.stemTop = headEnd[k]; g.stemBottom = tip; }
        lineItem(out, QPointF(sx[k], headEnd[k]), QPointF(sx[k], tip), stemW,
                 g.color.empty() ? c : (c.isValid() ? c : g.color[0]));
    }
    auto band = [&](double xa, double xb, int level) {
        const double d = level * (beamT + beamGap) * (up ? 1 : -1);
        const double ya = beamY(xa) + d, yb = beamY(xb) + d;
        const double t = up ? beamT : -beamT;
        QPainterPath p;
        p.moveTo(xa, ya);
        p.lineTo(xb, yb);
        p.lineTo(xb, yb + t);
        p.lineTo(xa, ya + t);
        p.closeSubpath();
        GrItem it;
        it.kind = GrItem::Shape;
        it.shape = p;
        it.color = c.isValid() ? c : m_groups[size_t(members[0])].color[0];
        out.push_back(it);
    };
    const double half = stemW / 2;
    band(sx.front() - half, sx.back() + half, 0);
    for (int level = 1; level < maxFlags; ++level) {
        size_t k = 0;
        while (k < n) {
            if (m_groups[size_t(members[k])].flags <= level) {
                ++k;
                continue;
            }
            size_t e = k;
            while (e + 1 < n && m_groups[size_t(members[e + 1])].flags > level)
                ++e;
            if (e > k) {
                band(sx[k] - half, sx[e] + half, level);
            } else {
                // A lone short note gets a stub pointing into the group.
                const double stub = 1.1 * SP;
                // After a dotted note the stub points back to it (dotted rhythm).
                const bool afterDotted = k > 0 && m_groups[size_t(members[k - 1])].dots > 0;
                if (k + 1 < n && !afterDotted)
                    band(sx[k] - half, sx[k] + stub, level);
                else
                    band(sx[k] - stub, sx[k] + half, level);
            }
            k = e + 1;
        }
    }
}

void Engraver::engraveStaff(int staff, size_t first, size_t last, double x0, double x1, std::vector<GrItem>& out)
{
    const StaffInfo& st = m_staves[size_t(staff)];
    const double top = 0;
    const double lineT = m_font.engraving("staffLineThickness", 0.13) * SP;
    // Staff lines.
    if (st.lines == 1) {
        lineItem(out, QPointF(x0, yOf(top, 4)), QPointF(x1, yOf(top, 4)), lineT, st.color);
    } else {
        const int n = std::clamp(st.lines, 2, 7);
        for (int l = 0; l < n; ++l) {
            const double y = yOf(top, 8 - 2 * l);
            lineItem(out, QPointF(x0, y), QPointF(x1, y), lineT, st.color);
        }
    }
    const double staffTopY = st.lines == 1 ? yOf(top, 4) - SP : yOf(top, 8);
    const double staffBottomY = st.lines == 1 ? yOf(top, 4) + SP : yOf(top, 0);
    // Bars and changes.
    const double thin = m_font.engraving("thinBarlineThickness", 0.16) * SP;
    const double thick = m_font.engraving("thickBarlineThickness", 0.5) * SP;
    const double sep = m_font.engraving("barlineSeparation", 0.4) * SP;
    const double barTop = st.lines == 1 ? yOf(top, 4) - SP : yOf(top, 8);
    const double barBottom = st.lines == 1 ? yOf(top, 4) + SP : yOf(top, 0);
    for (size_t i = first; i <= last; ++i) {
        const Column& c = m_columns[i];
        const bool atStart = i == first;
        if (c.bar != BarType::None && !atStart && st.bars.count(c.date) + (c.bar == BarType::End ? 1 : 0)) {
            BarType type = c.bar;
            auto found = st.bars.find(c.date);
            if (found != st.bars.end())
                type = std::max(found->second, c.bar == BarType::End ? BarType::End : BarType::None);
            const double bx = c.barX;
            auto vline = [&](double xx, double t) {
                lineItem(out, QPointF(xx, barTop - lineT / 2), QPointF(xx, barBottom + lineT / 2), t, st.color);
            };
            switch (type) {
            case BarType::Double:
                vline(bx - sep - thin, thin);
                vline(bx, thin);
                break;
            case BarType::End:
                vline(bx - sep - thin / 2 - thick / 2, thin);
                vline(bx, thick);
                break;
            case BarType::RepeatEnd:
                vline(bx - sep - thin / 2 - thick / 2, thin);
                vline(bx, thick);
                glyphItem(out, glyph::RepeatDots, bx - sep - thick - 1.0 * SP, yOf(top, 0), st.color);
                break;
            case BarType::RepeatBegin:
                vline(bx - thick / 2, thick);
                vline(bx + sep, thin);
                glyphItem(out, glyph::RepeatDots, bx + sep + 0.4 * SP, yOf(top, 0), st.color);
                break;
            default:
                vline(bx, thin);
                break;
            }
        }
        double cx = c.x - c.leftWidth + 0.2 * SP;
        for (const auto& ch : c.changes)
            if (ch.first == staff && !atStart) {
                drawChange(staff, ch.second, cx, top, out);
                cx += changeWidth(ch.second);
            }
    }
    Q_UNUSED(staffTopY);
    Q_UNUSED(staffBottomY);

    // Groups of this staff.
    std::vector<int> mine;
    for (size_t i = first; i <= last; ++i) {
        const Column& c = m_columns[i];
        for (int gi : c.groups)
            if (m_groups[size_t(gi)].staff == staff) {
                Group& g = m_groups[size_t(gi)];
                g.x = c.x;
                // A rest of a whole measure stands in the middle of its measure.
                const bool barBefore = i == first || c.bar != BarType::None;
                const bool barAfter = i + 1 < m_columns.size() && m_columns[i + 1].bar != BarType::None
                    && m_columns[i + 1].barX > c.x;
                if (g.rest && g.dd.base >= Rational(1) && barBefore && barAfter) {
                    const double left = i == first ? c.x - c.leftWidth : c.barX;
                    const double w = glyphWidth(glyph::RestWhole);
                    g.x = std::max(c.x, (left + m_columns[i + 1].barX) / 2 - w / 2);
                }
                mine.push_back(gi);
            }
        // Grace notes stand left of their main note, smaller.
        double gx = c.x - 0.6 * SP;
        for (size_t k = c.graces.size(); k-- > 0;) {
            Group& g = m_groups[size_t(c.graces[k])];
            if (g.staff != staff)
                continue;
            gx -= 1.4 * SP;
            g.x = gx;
            g.forcedStem = 1;
            mine.push_back(c.graces[k]);
        }
    }
    // Beams: the part of each beam inside this system decides its stems first.
    std::set<int> beamsDone;
    std::vector<GrItem> beamItems;
    for (int gi : mine) {
        const int b = m_groups[size_t(gi)].beam;
        if (b < 0 || beamsDone.count(b))
            continue;
        beamsDone.insert(b);
        std::vector<int> members;
        for (int m : m_beams[size_t(b)].groups) {
            const Group& g = m_groups[size_t(m)];
            if (g.column >= int(first) && g.column <= int(last))
                members.push_back(m);
        }
        if (members.size() < 2) {
            for (int m : members)
                m_groups[size_t(m)].beam = -1; // drawn with a flag
            continue;
        }
        engraveBeam(m_beams[size_t(b)], members, top, beamItems);
    }
    for (int gi : mine)
        engraveGroup(m_groups[size_t(gi)], top, st, out);
    out.insert(out.end(), beamItems.begin(), beamItems.end());

    std::set<int> mineSet(mine.begin(), mine.end());
    // Ties.
    for (const Pair& t : m_ties) {
        const bool hasA = mineSet.count(t.a), hasB = mineSet.count(t.b);
        if (!hasA && !hasB)
            continue;
        const Group* a = hasA ? &m_groups[size_t(t.a)] : nullptr;
        const Group* b = hasB ? &m_groups[size_t(t.b)] : nullptr;
        const Group& ref = a ? *a : *b;
        const int member = a ? t.memberA : t.memberB;
        if (size_t(member) >= ref.headRect.size())
            continue;
        const QRectF head = ref.headRect[size_t(member)];
        const bool above = ref.events.size() > 1 ? (member * 2 >= int(ref.events.size())) : !ref.up;
        const double y = head.center().y() + (above ? -0.55 : 0.55) * SP;
        const double xa = a ? head.right() + 0.1 * SP : x0 + 0.5 * SP;
        const double xb = b && size_t(t.memberB) < b->headRect.size() ? b->headRect[size_t(t.memberB)].left() - 0.1 * SP
                                                                      : x1 - 0.3 * SP;
        if (xb - xa < 0.5 * SP)
            continue;
        curve(out, QPointF(xa, y), QPointF(xb, y), std::min(1.0 * SP, 0.3 * SP + (xb - xa) * 0.06), above,
              t.color.isValid() ? t.color : ref.color[size_t(member)]);
    }
    // Slurs, on the side away from the stems.
    for (const Pair& s : m_slurs) {
        const bool hasA = mineSet.count(s.a), hasB = mineSet.count(s.b);
        if (!hasA && !hasB)
            continue;
        const Group& ga = m_groups[size_t(s.a)];
        const Group& gb = m_groups[size_t(s.b)];
        const Group& ref = hasA ? ga : gb;
        const bool above = !ref.up;
        auto endPoint = [&](const Group& g) {
            if (g.headRect.empty())
                return QPointF(g.x, yOf(top, 4));
            const QRectF r = above ? g.headRect.back() : g.headRect.front();
            double y = above ? r.top() - 0.4 * SP : r.bottom() + 0.4 * SP;
            if (above && g.up == false && g.stemTop < y && g.beam < 0 && g.dd.base < Rational(1))
                y = std::min(y, r.top() - 0.4 * SP);
            if (above && g.up)
                y = std::min(y, g.stemTop - 0.5 * SP);
            if (!above && !g.up)
                y = std::max(y, g.stemBottom + 0.5 * SP);
            return QPointF(r.center().x(), y);
        };
        QPointF pa = hasA ? endPoint(ga) : QPointF(x0 + 0.5 * SP, endPoint(gb).y());
        QPointF pb = hasB ? endPoint(gb) : QPointF(x1 - 0.3 * SP, pa.y());
        if (pb.x() - pa.x() < 0.5 * SP)
            continue;
        // Lift over the notes in between.
        double height = std::min(2.0 * SP, 0.6 * SP + (pb.x() - pa.x()) * 0.05);
        for (int gi : mine) {
            const Group& g = m_groups[size_t(gi)];
            if (g.headRect.empty() || g.x <= pa.x() || g.x >= pb.x())
                continue;
            const double t = (g.x - pa.x()) / (pb.x() - pa.x());
            const double base = pa.y() + (pb.y() - pa.y()) * t;
            const double extreme = above ? std::min(g.headRect.back().top(), g.up && g.dd.base < Rational(1) ? g.stemTop : 1e9) - 0.4 * SP
                                         : std::max(g.headRect.front().bottom(), !g.up && g.dd.base < Rational(1) ? g.stemBottom : -1e9) + 0.4 * SP;
            const double need = (above ? base - extreme : extreme - base) / 0.75;
            height = std::max(height, std::min(need, 5.0 * SP));
        }
        curve(out, pa, pb, height, above, s.color.isValid() ? s.color : (ref.color.empty() ? QColor() : ref.color[0]));
    }
    // Tuplets.
    for (const Tuplet& t : m_tuplets) {
        std::vector<const Group*> gs;
        for (int gi : t.groups)
            if (mineSet.count(gi) && !m_groups[size_t(gi)].headRect.empty())
                gs.push_back(&m_groups[size_t(gi)]);
        if (gs.empty())
            continue;
        int ups = 0;
        for (const Group* g : gs)
            ups += (g->up && !g->rest) ? 1 : 0;
        const bool above = ups * 2 >= int(gs.size());
        double y = above ? 1e18 : -1e18;
        for (const Group* g : gs) {
            const double gy = above ? std::min(g->headRect.back().top(), g->rest ? 1e18 : g->stemTop)
                                    : std::max(g->headRect.front().bottom(), g->rest ? -1e18 : g->stemBottom);
            y = above ? std::min(y, gy) : std::max(y, gy);
        }
        y = above ? std::min(y - 0.9 * SP, yOf(top, 9)) : std::max(y + 0.9 * SP, yOf(top, -1));
        const double xa = gs.front()->headRect.front().left();
        const double xb = gs.back()->headRect.front().right();
        const double cx = (xa + xb) / 2;
        double labelW = 0;
        for (QChar ch : t.label)
            if (ch.isDigit())
                labelW += glyphWidth(char16_t(glyph::Tuplet0 + ch.digitValue()));
        const double numY = y + (above ? 0.6 * SP : 0.6 * SP);
        double lx = cx - labelW / 2;
        for (QChar ch : t.label) {
            if (!ch.isDigit())
                continue;
            const char16_t g = char16_t(glyph::Tuplet0 + ch.digitValue());
            glyphItem(out, g, lx, numY, gs.front()->color.empty() ? QColor() : gs.front()->color[0]);
            lx += glyphWidth(g);
        }
        if (t.bracket && gs.size() > 1) {
            const double bt = m_font.engraving("tupletBracketThickness", 0.16) * SP;
            const double hook = above ? 0.6 * SP : -0.6 * SP;
            const double gapL = cx - labelW / 2 - 0.3 * SP, gapR = cx + labelW / 2 + 0.3 * SP;
            lineItem(out, QPointF(xa, y + hook), QPointF(xa, y), bt, QColor());
            lineItem(out, QPointF(xa, y), QPointF(gapL, y), bt, QColor());
            lineItem(out, QPointF(gapR, y), QPointF(xb, y), bt, QColor());
            lineItem(out, QPointF(xb, y), QPointF(xb, y + hook), bt, QColor());
        }
    }
}

QRectF itemBounds(const GrItem& it)
{
    switch (it.kind) {
    case GrItem::Glyph: {
        const QRectF b = MusicFont::instance().bbox(it.glyph);
        return QRectF(it.pos.x() + b.left() * SP * it.scale, it.pos.y() + b.top() * SP * it.scale,
                      b.width() * SP * it.scale, b.height() * SP * it.scale);
    }
    case GrItem::Line: {
        const double h = it.thickness / 2;
        return QRectF(it.line.p1(), it.line.p2()).normalized().adjusted(-h, -h, h, h);
    }
    case GrItem::Shape:
        return it.shape.boundingRect();
    case GrItem::Text: {
        QFont f(QStringLiteral("serif"));
        f.setPixelSize(std::max(1, int(it.textSize)));
        f.setItalic(it.italic);
        const QFontMetricsF fm(f);
        const double w = fm.horizontalAdvance(it.text);
        const double x = it.align < 0 ? it.pos.x() : it.align > 0 ? it.pos.x() - w : it.pos.x() - w / 2;
        return QRectF(x, it.pos.y() - fm.ascent(), w, fm.height());
    }
    }
    return QRectF();
}

void translateItem(GrItem& it, double dx, double dy)
{
    it.pos += QPointF(dx, dy);
    it.line.translate(dx, dy);
    if (it.kind == GrItem::Shape)
        it.shape.translate(dx, dy);
}

void Engraver::engraveSystem(size_t first, size_t last, bool lastSystem, int pageIndex)
{
    Q_UNUSED(pageIndex);
    SystemOut so;
    so.newPage = m_systems.empty() ? false : false;
    const double x0 = m_format.marginLeft;
    const double width = std::max(10 * SP, m_format.width - m_format.marginLeft - m_format.marginRight);
    const bool firstSystem = first == 0 || meterChangeAt(m_columns[first].date);
    double header = 0;
    for (size_t s = 0; s < m_staves.size(); ++s)
        header = std::max(header, headerWidth(int(s), m_columns[first].date, firstSystem));

    // Positions with a stretch factor: fixed parts plus stretchable duration space.
    auto place = [&](double stretch) {
        double x = x0 + header;
        for (size_t i = first; i <= last; ++i) {
            Column& c = m_columns[i];
            if (i > first) {
                const Column& p = m_columns[i - 1];
                const double minGap = p.rightWidth + 0.5 * SP;
                const double gap = std::max(minGap, p.space * stretch);
                if (c.bar != BarType::None) {
                    const double before = std::max(minGap + 0.2 * SP, gap - 0.1 * SP);
                    c.barX = x + before;
                    x = c.barX + 1.2 * SP;
                    if (c.groups.empty() && c.graces.empty())
                        x = c.barX;
                } else {
                    x += gap;
                }
            }
            x += i == first ? c.leftWidth - c.changesWidth : c.leftWidth;
            c.x = x;
        }
        const Column& lastCol = m_columns[last];
        double end = lastCol.x;
        if (!lastCol.groups.empty() || !lastCol.graces.empty())
            end += std::max(lastCol.rightWidth + 0.5 * SP, lastCol.space * stretch);
        return end;
    };
    // A system that breaks before a bar ends with that bar.
    const bool barAtEnd = last + 1 < m_columns.size() && m_columns[last + 1].bar != BarType::None;
    double natural = place(1.0);
    double stretch = 1.0;
    if (!lastSystem && natural - x0 < width) {
        // Justify: find the stretch that fills the width (monotonic in stretch).
        double lo = 1.0, hi = 1.0;
        while (place(hi) - x0 < width && hi < 64)
            hi *= 2;
        for (int it = 0; it < 30; ++it) {
            const double midS = (lo + hi) / 2;
            if (place(midS) - x0 < width)
                lo = midS;
            else
                hi = midS;
        }
        stretch = lo;
    }
    double end = place(stretch);
    if (!lastSystem && natural - x0 < width)
        end = x0 + width;
    if (barAtEnd) {
        Column& next = m_columns[last + 1];
        next.barX = end;
    }
    const Column& lastCol = m_columns[last];
    if (lastCol.groups.empty() && lastCol.graces.empty() && lastCol.bar != BarType::None)
        end = lastCol.barX + (lastCol.bar == BarType::End ? m_font.engraving("thickBarlineThickness", 0.5) * SP / 2 : 0);

    // Staves, each in its own frame, then stacked.
    std::vector<std::vector<GrItem>> staffItems(m_staves.size());
    for (size_t s = 0; s < m_staves.size(); ++s) {
        std::vector<GrItem>& out = staffItems[s];
        drawHeader(int(s), m_columns[first].date, firstSystem, x0, 0, out);
        engraveStaff(int(s), first, last, x0, end, out);
        if (barAtEnd) {
            const StaffInfo& st = m_staves[s];
            const double thin = m_font.engraving("thinBarlineThickness", 0.16) * SP;
            const double barTop = st.lines == 1 ? yOf(0, 4) - SP : yOf(0, 8);
            const double barBottom = st.lines == 1 ? yOf(0, 4) + SP : yOf(0, 0);
            auto found = st.bars.find(m_columns[last + 1].date);
            if (found != st.bars.end()) {
                const double t = found->second == BarType::End ? m_font.engraving("thickBarlineThickness", 0.5) * SP : thin;
                if (found->second == BarType::Double || found->second == BarType::End || found->second == BarType::RepeatEnd)
                    lineItem(out, QPointF(end - t / 2 - 0.4 * SP - thin / 2, barTop), QPointF(end - t / 2 - 0.4 * SP - thin / 2, barBottom), thin, st.color);
                lineItem(out, QPointF(end - t / 2, barTop), QPointF(end - t / 2, barBottom), t, st.color);
            }
        }
    }
    double y = 0;
    for (size_t s = 0; s < m_staves.size(); ++s) {
        double above = 0, below = 4 * SP;
        for (const GrItem& it : staffItems[s]) {
            const QRectF b = itemBounds(it);
            above = std::min(above, b.top());
            below = std::max(below, b.bottom());
        }
        if (s == 0) {
            y = 0;
            so.top = above;
        } else {
            y = std::max(y + 4 * SP + 4 * SP, so.bottom - above + 1.5 * SP);
        }
        so.staffTop.push_back(y);
        for (GrItem& it : staffItems[s]) {
            translateItem(it, 0, y);
            so.items.push_back(it);
        }
        so.bottom = std::max(so.bottom, y + below);
    }
    // Staves of a system are joined by a line at the left.
    if (m_staves.size() > 1) {
        const double thin = m_font.engraving("thinBarlineThickness", 0.16) * SP;
        lineItem(so.items, QPointF(x0, 0), QPointF(x0, so.staffTop.back() + 4 * SP), thin, QColor());
    }
    for (size_t i = first; i <= last; ++i)
        for (int gi : m_columns[i].groups)
            so.groups.push_back(gi);
    for (size_t i = first; i <= last; ++i)
        for (int gi : m_columns[i].graces)
            so.groups.push_back(gi);
    so.x0 = x0;
    so.x1 = end;
    m_out.push_back(std::move(so));
}

void Engraver::finishPages()
{
    const double contentBottom = m_format.height - m_format.marginBottom;
    GrPage page;
    double y = m_format.marginTop;
    std::vector<GrPage> pages;
    const size_t nv = m_ar.voices.size();
    m_places.assign(nv, {});
    for (size_t v = 0; v < nv; ++v)
        m_places[v].assign(m_ar.voices[v].events.size(), EventPlace());
    m_staffEntries.assign(m_out.size() + 1, {});
    auto newPage = [&]() {
        GrPage p;
        p.voiceMaps.resize(nv);
        p.staffMaps.resize(m_staves.size());
        return p;
    };
    page = newPage();
    bool pageEmpty = true;
    // Title and composer above the first system.
    for (const TextMark& t : m_texts) {
        if (t.text.isEmpty())
            continue;
        GrItem it;
        it.kind = GrItem::Text;
        it.text = t.text;
        it.textSize = t.kind == 0 ? 3.2 * SP : 1.8 * SP;
        const double width = m_format.width - m_format.marginLeft - m_format.marginRight;
        if (t.kind == 0) {
            it.align = 0;
            it.pos = QPointF(m_format.marginLeft + width / 2, y + it.textSize * 0.8);
            y += it.textSize * 1.3;
        } else {
            it.align = 1;
            it.pos = QPointF(m_format.marginLeft + width, y + it.textSize * 0.8);
            y += it.textSize * 1.3;
        }
        page.items.push_back(it);
        pageEmpty = false;
    }
    const double gap = std::max(1.0, m_settings.systemsDistance);
    double prevBottom = -1;
    for (size_t si = 0; si < m_out.size(); ++si) {
        SystemOut& so = m_out[si];
        const bool forced = m_systems[si].newPage;
        double originY = (prevBottom < 0 ? y : prevBottom + gap) - so.top;
        if (!pageEmpty && (forced || originY + so.bottom > contentBottom) && prevBottom >= 0) {
            pages.push_back(std::move(page));
            page = newPage();
            originY = m_format.marginTop - so.top;
        }
        for (GrItem& it : so.items) {
            translateItem(it, 0, originY);
            page.items.push_back(std::move(it));
        }
        prevBottom = originY + so.bottom;
        pageEmpty = false;
        for (int gi : so.groups)
            for (QRectF& r : m_groups[size_t(gi)].headRect)
                r.translate(0, originY);
        // Where each event went: its page, its box and the staff band of its column.
        const int pageIndex = int(pages.size());
        for (int gi : so.groups) {
            const Group& g = m_groups[size_t(gi)];
            if (g.empty || g.column < 0)
                continue;
            const StaffInfo& st = m_staves[size_t(g.staff)];
            const double top = originY + so.staffTop[size_t(g.staff)] + (st.lines == 1 ? SP : 0);
            const double bottom = originY + so.staffTop[size_t(g.staff)] + (st.lines == 1 ? 3 * SP : 4 * SP);
            const Column& c = m_columns[size_t(g.column)];
            double xEnd = so.x1;
            if (size_t(g.column) + 1 <= m_systems[si].last && m_columns[size_t(g.column) + 1].x > c.x)
                xEnd = m_columns[size_t(g.column) + 1].x;
            const double xStart = g.grace ? g.x : c.x;
            const QRectF band(QPointF(xStart, top), QPointF(std::max(xEnd, xStart + 1), bottom));
            QRectF all;
            for (const QRectF& hr : g.headRect)
                all = all.isNull() ? hr : all.united(hr);
            std::vector<EventPlace>& places = m_places[size_t(g.voice)];
            for (size_t k = 0; k < g.events.size() && k < g.headRect.size(); ++k)
                places[size_t(g.events[k])] = { pageIndex, g.headRect[k], band };
            // Chord members drawn together with another one share the group's box.
            const ArVoice& voice = m_ar.voices[size_t(g.voice)];
            const ArEvent& lead = voice.events[size_t(g.events[0])];
            if (lead.chord >= 0 && size_t(lead.chord) < voice.chords.size()) {
                const ArChord& ch = voice.chords[size_t(lead.chord)];
                for (int k = ch.first; k < ch.first + ch.count && size_t(k) < voice.events.size(); ++k)
                    if (places[size_t(k)].page < 0 && voice.events[size_t(k)].chord == lead.chord)
                        places[size_t(k)] = { pageIndex, all, band };
            }
        }
    }
    pages.push_back(std::move(page));

    // Maps: the time map of each voice, in its order, with the boxes of the
    // layout. An event without a drawing of its own (none is expected) takes
    // an empty box after the previous one so that no entry is lost.
    for (size_t v = 0; v < nv; ++v) {
        EventPlace last { 0, QRectF(m_format.marginLeft, m_format.marginTop, 0, 0), QRectF() };
        for (const VoiceMapEntry& e : voiceTimeMap(m_ar, int(v))) {
            EventPlace place = e.event >= 0 && size_t(e.event) < m_places[v].size() ? m_places[v][size_t(e.event)]
                                                                                     : EventPlace();
            if (place.page < 0 || size_t(place.page) >= pages.size()) {
                place = last;
                place.head = QRectF(last.head.topRight(), QSizeF(0, last.head.height()));
            }
            last = place;
            GrPage& pg = pages[size_t(place.page)];
            pg.voiceMaps[v].push_back({ e.segment, place.head });
            const int staff = m_voiceStaff[v];
            if (!place.band.isNull())
                m_staffEntries[size_t(place.page)].push_back({ staff, e.segment, place.band });
        }
    }
    // Staff maps: the bands of the staff's events in time order.
    for (size_t pi = 0; pi < pages.size() && pi < m_staffEntries.size(); ++pi) {
        auto& list = m_staffEntries[pi];
        std::stable_sort(list.begin(), list.end(), [](const StaffEntry& a, const StaffEntry& b) {
            return a.staff != b.staff ? a.staff < b.staff : a.segment.start < b.segment.start;
        });
        for (const StaffEntry& se : list)
            pages[pi].staffMaps[size_t(se.staff)].push_back({ se.segment, se.band });
    }

    // Page sizes.
    for (GrPage& p : pages) {
        if (!m_resize) {
            p.size = QSizeF(m_format.width, m_format.height);
            continue;
        }
        double right = m_format.marginLeft, bottom = m_format.marginTop;
        for (const GrItem& it : p.items) {
            const QRectF b = itemBounds(it);
            right = std::max(right, b.right());
            bottom = std::max(bottom, b.bottom());
        }
        p.size = QSizeF(std::ceil(right + m_format.marginRight), std::ceil(bottom + m_format.marginBottom));
    }
    m_gr->pages = std::move(pages);
}

std::shared_ptr<GrScore> Engraver::run()
{
    m_gr = std::make_shared<GrScore>();
    m_gr->format = m_format;
    m_gr->settings = m_settings;
    m_gr->resizedToMusic = m_resize;
    readVoices();
    m_gr->staffCount = int(m_staves.size());
    buildColumns();
    breakSystems();
    m_out.clear();
    for (size_t i = 0; i < m_systems.size(); ++i)
        engraveSystem(m_systems[i].first, m_systems[i].last, i + 1 == m_systems.size(), 0);
    finishPages();
    return m_gr;
}

// \pageFormat in the text replaces the page format.
PageFormat pageFormatOfText(const ArScore& ar, PageFormat f)
{
    for (const ArVoice& v : ar.voices)
        for (const ArTag& t : v.tags) {
            if (!t.is("pageFormat"))
                continue;
            auto len = [&](const char* key, int positional, double fallback) {
                const TagParam* p = t.param(QLatin1String(key), positional);
                if (!p)
                    return fallback;
                bool ok = p->numeric;
                double value = p->number;
                QString unit = p->unit;
                if (!ok) {
                    static const QRegularExpression re(QStringLiteral("^\\s*([0-9.]+)\\s*([a-z]*)\\s*$"));
                    const auto m = re.match(p->value);
                    if (!m.hasMatch())
                        return fallback;
                    value = m.captured(1).toDouble(&ok);
                    unit = m.captured(2);
                }
                if (!ok || value < 0 || value > 100000)
                    return fallback;
                if (unit == QLatin1String("mm")) return cmToUnits(value / 10);
                if (unit == QLatin1String("in")) return cmToUnits(value * 2.54);
                if (unit == QLatin1String("pt")) return cmToUnits(value / 72 * 2.54);
                if (unit == QLatin1String("hs")) return value * SP / 2;
                return cmToUnits(value); // cm is the default unit
            };
            const TagParam* type = t.param(QStringLiteral("type"), 0);
            if (type && !type->numeric) {
                const QString name = type->value.toLower();
                if (name == QLatin1String("a4")) { f.width = cmToUnits(21); f.height = cmToUnits(29.7); }
                else if (name == QLatin1String("a3")) { f.width = cmToUnits(29.7); f.height = cmToUnits(42); }
                else if (name == QLatin1String("letter")) { f.width = cmToUnits(21.59); f.height = cmToUnits(27.94); }
                f.marginLeft = len("lm", 1, f.marginLeft);
                f.marginTop = len("tm", 2, f.marginTop);
                f.marginRight = len("rm", 3, f.marginRight);
                f.marginBottom = len("bm", 4, f.marginBottom);
            } else {
                f.width = len("w", 0, f.width);
                f.height = len("h", 1, f.height);
                f.marginLeft = len("lm", 2, f.marginLeft);
                f.marginTop = len("tm", 3, f.marginTop);
                f.marginRight = len("rm", 4, f.marginRight);
                f.marginBottom = len("bm", 5, f.marginBottom);
            }
            f.width = std::max(f.width, 10 * SP);
            f.height = std::max(f.height, 10 * SP);
            return f;
        }
    return f;
}

} // namespace

GrScorePtr layoutScore(const ArScorePtr& ar, const PageFormat& format, const LayoutSettings& settings,
                       bool resizePageToMusic)
{
    if (!ar)
        return nullptr;
    PageFormat f = pageFormatOfText(*ar, format);
    // Keep the writable area sensible whatever the caller asks for.
    f.width = std::clamp(f.width, 10 * SP, 1e7);
    f.height = std::clamp(f.height, 10 * SP, 1e7);
    f.marginLeft = std::clamp(f.marginLeft, 0.0, f.width / 3);
    f.marginRight = std::clamp(f.marginRight, 0.0, f.width / 3);
    f.marginTop = std::clamp(f.marginTop, 0.0, f.height / 3);
    f.marginBottom = std::clamp(f.marginBottom, 0.0, f.height / 3);
    Engraver e(*ar, f, settings, resizePageToMusic);
    std::shared_ptr<GrScore> gr = e.run();
    gr->ar = ar;
    gr->format = f;
    return gr;
}

int pageCount(const GrScore& gr)
{
    return int(gr.pages.size());
}

QSizeF pageSizeUnits(const GrScore& gr, int page)
{
    if (page < 1 || page > int(gr.pages.size()))
        return QSizeF(0, 0);
    return gr.pages[size_t(page - 1)].size;
}

QSizeF pageSizeMm(const GrScore& gr, int page)
{
    const QSizeF s = pageSizeUnits(gr, page);
    return QSizeF(unitsToCm(s.width()) * 10.0, unitsToCm(s.height()) * 10.0);
}

Rational grDuration(const GrScore& gr)
{
    return gr.ar ? gr.ar->duration : Rational(0);
}

namespace {
double fitScale(const QSizeF& page, double width, double height)
{
    if (page.width() <= 0 || page.height() <= 0)
        return 0;
    return std::min(width / page.width(), height / page.height());
}

bool getMap(const GrScore& gr, int page, double width, double height, int index, bool voice,
            std::vector<GrMapEntry>& out)
{
    out.clear();
    if (page < 1 || page > int(gr.pages.size()) || index < 1 || width <= 0 || height <= 0)
        return false;
    const GrPage& p = gr.pages[size_t(page - 1)];
    const auto& maps = voice ? p.voiceMaps : p.staffMaps;
    if (size_t(index) > maps.size())
        return false;
    const double s = fitScale(p.size, width, height);
    for (const GrMapEntry& e : maps[size_t(index - 1)]) {
        GrMapEntry m = e;
        m.rect = QRectF(e.rect.x() * s, e.rect.y() * s, e.rect.width() * s, e.rect.height() * s);
        out.push_back(m);
    }
    return true;
}
} // namespace

bool getVoiceMap(const GrScore& gr, int page, double width, double height, int voice, std::vector<GrMapEntry>& out)
{
    return getMap(gr, page, width, height, voice, true, out);
}

bool getStaffMap(const GrScore& gr, int page, double width, double height, int staff, std::vector<GrMapEntry>& out)
{
    return getMap(gr, page, width, height, staff, false, out);
}

// Used by the drawing code and tests.
QRectF grItemBounds(const GrItem& item)
{
    return itemBounds(item);
}

} // namespace gmn
