// Pass 1 of the layout: every voice is read once with its tags, in named steps: the bars, the
// note groups with the running state of the tags, then the beams, ties, slurs and tuplets that
// join the groups.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

namespace {

// Range tags that format or mark every event they cover.
bool formatsCoveredEvents(const ArTag& tag)
{
    // These range tags are collected per covered event in m_covering, where placeMembers takes
    // colours from the two format tags and readArticulations turns the other five into glyphs.
    return tag.is("noteFormat") || tag.is("restFormat") || tag.is("staccato") || tag.is("accent")
           || tag.is("tenuto") || tag.is("marcato") || tag.is("fermata");
}

// Maps each bar tag name to its BarType; readBars and addAutomaticBars keep, per date on the
// staff, the greatest BarType written there, so the enum order decides which kind wins.
BarType barTypeOf(const ArTag& tag)
{
    if (tag.is("bar"))
        return BarType::Single;
    if (tag.is("doubleBar"))
        return BarType::Double;
    if (tag.is("endBar"))
        return BarType::End;
    if (tag.is("repeatBegin"))
        return BarType::RepeatBegin;
    if (tag.is("repeatEnd"))
        return BarType::RepeatEnd;
    return BarType::None;
}

// Number of flags of a written duration: 1 for an eighth, 2 for a sixteenth ...
int flagsOf(const Rational& base)
{
    // Counts flags by doubling the length until it reaches a quarter: 1/16 doubles to 1/8 and then
    // 1/4, giving 2; a quarter or longer gives 0; the count stops at 6.
    int flags = 0;
    Rational length = base;
    while (length < Rational(1, 4) && flags < 6) {
        ++flags;
        length = length * Rational(2);
    }
    return flags;
}

// Diatonic steps (c = 0) of the sharps of a key signature, in order; flats run backwards.
const int kSharpSteps[] = {3, 0, 4, 1, 5, 2, 6};

// The alteration that a key signature gives to a step.
int keyAlteration(int key, int step)
{
    // A positive key takes the first `key` entries of kSharpSteps, and a negative one reads the
    // table from its end; key 2 sharpens steps 3 and 0, key -2 flattens steps 6 and 2, and any
    // other step gets 0.
    int expected = 0;
    for (int s = 0; s < std::abs(key) && s < 7; ++s) {
        const int sharpened = key > 0 ? kSharpSteps[s] : kSharpSteps[6 - s];
        if (sharpened == step)
            expected = key > 0 ? 1 : -1;
    }
    return expected;
}

// The running state of the tags while the events of a voice are walked.
struct TagState {
    // Only applyTag changes the clef, key, meter, colour, stem and beam fields as tags are met in
    // event order; readGroup reads them for each group, and placeMembers also writes
    // measureAlterations.
    Clef clef;
    int key = 0;
    Meter meter;
    QColor noteColor;
    StemDirection stems = StemDirection::Auto;
    bool stemsOff = false;
    bool beamsOff = false;
    // Keys include the octave (octave * 7 + step), so an accidental carries only within its own
    // octave; the map is cleared at each bar and on a key change.
    std::map<int, int> measureAlterations; // diatonic -> alteration in force this measure
};

// Reads one voice into the context.
class VoiceReader {
public:
    // The reader keeps references into the voice, context.staves and context.eventGroups, so
    // readVoices must size those vectors first, and they must not be resized while the reader
    // lives.
    VoiceReader(LayoutContext& context, int voice)
        : m_context(context),
          m_voiceIndex(voice),
          m_voice(context.score.voices[size_t(voice)]),
          m_staffIndex(context.voiceStaves[size_t(voice)]),
          m_staff(context.staves[size_t(m_staffIndex)]),
          m_eventCount(m_voice.events.size()),
          m_eventGroups(context.eventGroups[size_t(voice)])
    {
    }

    // The order is required: tags are indexed before anything reads them; bars exist before groups
    // so measure accidentals reset at them; groups and m_eventGroups exist before beams, ties,
    // slurs and tuplets map events to groups; beams come before tuplets, whose brackets depend on
    // them.
    void read()
    {
        indexTags();
        readBars();
        readGroups();
        readBeams();
        readTies();
        readSlurs();
        readTuplets();
    }

private:
    // Positions past the last event, or below zero, resolve to the voice's duration, so a tag
    // written after the final event is dated at the voice's end.
    Rational dateAt(int position) const
    {
        return position >= 0 && size_t(position) < m_eventCount ? m_voice.events[size_t(position)].start
                                                                : m_voice.duration;
    }
    // Groups are reached by index rather than kept by reference, because readGroup appends to
    // m_context.groups, which may reallocate.
    NoteGroup& group(int index) { return m_context.groups[size_t(index)]; }

    void indexTags();
    void readBars();
    void addAutomaticBars(const std::vector<std::pair<Rational, Meter>>& meters);
    void readGroups();
    void applyTag(const ArTag& tag, TagState& state);
    void addChange(const Rational& date, StaffChangeKind kind, const TagState& state);
    void readGroup(size_t event, TagState& state);
    void placeMembers(NoteGroup& group, const std::vector<int>& members, TagState& state);
    void readArticulations(NoteGroup& group, size_t event);
    void readBeams();
    void readAutomaticBeams();
    void readTies();
    void readSlurs();
    void readTuplets();
    void readImplicitTuplets(const std::vector<char>& inTuplet);

    LayoutContext& m_context;
    const int m_voiceIndex;
    const ArVoice& m_voice;
    const int m_staffIndex;
    StaffInfo& m_staff;
    const size_t m_eventCount;
    std::vector<int>& m_eventGroups; // [event] -> group

    std::vector<std::vector<const ArTag*>> m_tagsAt;   // [position] -> tags written there
    std::vector<std::vector<const ArTag*>> m_covering; // [event] -> range tags that format it
    std::vector<Rational> m_barDates;                  // sorted
    // The first valid meter in the voice's tag order; readGroups starts from it, and automatic
    // beaming falls back to it.
    Meter m_firstMeter;
    Meter m_lastMeter;                // in force at the end of the voice
    // [event] -> 1 where beamsOff was in force or an explicit beam range covers the event;
    // automatic beaming skips such events.
    std::vector<char> m_beamsOff;     // [event]
    // Holds only non-grace groups, in event order; automatic beams and implicit tuplets walk this
    // list.
    std::vector<int> m_groupsInOrder; // groups of the voice that take time
};

// Tags by position; range tags that format the events they cover, by event.
void VoiceReader::indexTags()
{
    // One extra slot holds tags written after the last event, and readGroups applies them at its
    // final step.
    m_tagsAt.assign(m_eventCount + 1, {});
    for (const ArTag& tag : m_voice.tags)
        m_tagsAt[size_t(std::clamp(tag.position, 0, int(m_eventCount)))].push_back(&tag);
    m_covering.assign(m_eventCount, {});
    for (const ArTag& tag : m_voice.tags) {
        if (!tag.isRange || !formatsCoveredEvents(tag))
            continue;
        // A range covers the positions from position to endPosition - 1, clipped to the events
        // that exist; a negative start begins at event 0.
        for (int k = std::max(0, tag.position); k < tag.endPosition && size_t(k) < m_eventCount; ++k)
            m_covering[size_t(k)].push_back(&tag);
    }
}

// Bars of the voice: the explicit ones, and under a meter a bar at the end of every full
// measure, counted again from each explicit bar.
void VoiceReader::readBars()
{
    // Meters are collected with their dates in tag order; bars go both into m_barDates and into
    // the staff's bar map, which every voice on that staff shares.
    std::vector<std::pair<Rational, Meter>> meters;
    bool automaticBars = true;
    for (const ArTag& tag : m_voice.tags) {
        const BarType type = barTypeOf(tag);
        if (type != BarType::None) {
            const Rational date = dateAt(tag.position);
            m_barDates.push_back(date);
            BarType& slot = m_staff.bars[date];
            slot = std::max(slot, type);
        }
        if (tag.is("meter")) {
            const Meter meter = parseMeter(tag.paramString(QStringLiteral("type"), 0));
            if (meter.valid) {
                meters.push_back({dateAt(tag.position), meter});
                if (!m_firstMeter.valid)
                    m_firstMeter = meter;
            }
            // Any meter tag with autoBarlines set to off, in any letter case, turns automatic bars
            // off for the whole voice; when the parameter is absent it counts as on.
            if (tag.paramString(QStringLiteral("autoBarlines"), -1, QStringLiteral("on")).toLower()
                == QLatin1String("off"))
                automaticBars = false;
        }
    }
    // addAutomaticBars walks m_barDates in order and binary-searches it, so it must be sorted
    // first; the second sort places the automatic dates it appends.
    std::sort(m_barDates.begin(), m_barDates.end());
    if (automaticBars && !meters.empty())
        addAutomaticBars(meters);
    std::sort(m_barDates.begin(), m_barDates.end());
}

void VoiceReader::addAutomaticBars(const std::vector<std::pair<Rational, Meter>>& meters)
{
    std::vector<Rational> automatic;
    size_t nextMeter = 0, nextBar = 0;
    // The walk starts at the first meter's date, so no automatic bar can fall before the first
    // meter.
    Rational current = meters[0].first;
    Rational measure(0);
    // Each pass moves `current` to the next stop, which is the end of a full measure, an explicit
    // bar or a meter change, whichever comes first; the guard caps the walk at 20000 steps.
    for (int guard = 0; guard < 20000; ++guard) {
        // Every meter dated at or before `current` is applied, so the last of them sets the
        // measure length.
        while (nextMeter < meters.size() && meters[nextMeter].first <= current) {
            measure = meters[nextMeter].second.measureLength();
            ++nextMeter;
        }
        while (nextBar < m_barDates.size() && m_barDates[nextBar] <= current)
            ++nextBar;
        // A zero or negative measure length would never advance the walk, so it ends here.
        if (measure <= Rational(0))
            break;
        const Rational due = current + measure;
        Rational stop = due;
        // An explicit bar at or before the due date ends the measure early, and the count restarts
        // from that bar.
        if (nextBar < m_barDates.size() && m_barDates[nextBar] <= stop)
            stop = m_barDates[nextBar];
        if (nextMeter < meters.size() && meters[nextMeter].first < stop)
            stop = meters[nextMeter].first;
        // No bar is added at or after the voice's end. Example: 3/4 from 0, an explicit bar at 1/2
        // and a duration of 2 give stop 1/2 (explicit), then 5/4 (automatic), then 2, which ends
        // the walk.
        if (!(stop < m_voice.duration))
            break;
        // A bar is added only when a whole measure was reached and no explicit bar already sits at
        // that date.
        if (stop == due && !std::binary_search(m_barDates.begin(), m_barDates.end(), due))
            automatic.push_back(due);
        current = stop;
    }
    // Automatic bars are Single, and the max keeps any stronger bar another voice wrote at the
    // same date.
    for (const Rational& date : automatic) {
        m_barDates.push_back(date);
        BarType& slot = m_staff.bars[date];
        slot = std::max(slot, BarType::Single);
    }
}

// Walks the events with the running state of the tags, one group per note, chord or rest.
void VoiceReader::readGroups()
{
    TagState state;
    state.meter = m_firstMeter;
    m_beamsOff.assign(m_eventCount, 0);
    m_eventGroups.assign(m_eventCount, -1);
    size_t nextBar = 0;
    // The loop runs to m_eventCount inclusive so that tags in the extra last slot are applied too;
    // they can set the final meter kept in m_lastMeter and add changes or breaks dated at the
    // voice's end.
    for (size_t i = 0; i <= m_eventCount; ++i) {
        // Tags at position i are applied before event i is read, so they govern that event.
        for (const ArTag* tag : m_tagsAt[i])
            applyTag(*tag, state);
        if (i == m_eventCount)
            break;
        const ArEvent& event = m_voice.events[i];
        // This is recorded for every event, chord members included, before the chord skip below.
        m_beamsOff[i] = state.beamsOff;
        // Passing any bar dated at or before the event's start clears the accidentals carried
        // through the measure.
        while (nextBar < m_barDates.size() && m_barDates[nextBar] <= event.start) {
            state.measureAlterations.clear();
            ++nextBar;
        }
        // readGroup gives its group index to every member of a chord, so the chord's later members
        // are skipped here.
        if (m_eventGroups[i] >= 0)
            continue; // already part of a chord
        readGroup(i, state);
    }
    m_lastMeter = state.meter;
}

// A change of clef, key or meter to the state's one, on the voice's staff.
void VoiceReader::addChange(const Rational& date, StaffChangeKind kind, const TagState& state)
{
    // The change copies the whole state, so it holds the clef, key and meter in force and not only
    // the one that changed; readVoices sorts the changes by date afterwards.
    StaffChange change;
    change.date = date;
    change.kind = kind;
    change.clef = state.clef;
    change.key = state.key;
    change.meter = state.meter;
    m_staff.changes.push_back(change);
}

void VoiceReader::applyTag(const ArTag& tag, TagState& state)
{
    const Rational date = dateAt(tag.position);
    if (tag.is("clef")) {
        state.clef = parseClef(tag.paramString(QStringLiteral("type"), 0));
        addChange(date, StaffChangeKind::Clef, state);
    } else if (tag.is("key")) {
        bool ok = false;
        const TagParam* parameter = tag.param(QStringLiteral("key"), 0);
        // A numeric key is clamped to -7..7, a text key goes through parseKey, and without the
        // parameter the key is 0.
        state.key = parameter ? (parameter->numeric ? std::clamp(int(parameter->number), -7, 7)
                                                    : parseKey(parameter->value, &ok))
                              : 0;
        addChange(date, StaffChangeKind::Key, state);
        // A new key drops the accidentals carried so far in the measure, so later notes are judged
        // against the new key.
        state.measureAlterations.clear();
    } else if (tag.is("meter")) {
        // The state takes the meter even when it is invalid, but a change is recorded only for a
        // valid one.
        state.meter = parseMeter(tag.paramString(QStringLiteral("type"), 0));
        if (state.meter.valid)
            addChange(date, StaffChangeKind::Meter, state);
    } else if (tag.is("staffFormat")) {
        const QString style = tag.paramString(QStringLiteral("style"), 0);
        // The line count is the first character of the style read as a digit; values outside 1..7
        // leave the lines unchanged. This changes the staff for every voice on it.
        const int lines = style.left(1).toInt();
        if (lines >= 1 && lines <= 7)
            m_staff.lines = lines;
        const QColor color = tagColor(tag);
        if (color.isValid())
            m_staff.color = color;
    } else if (tag.is("noteFormat") && !tag.isRange) {
        // Only a point noteFormat with a colour parameter sets the running colour; range ones take
        // effect through m_covering in placeMembers.
        if (tag.param(QStringLiteral("color")) || tag.param(QStringLiteral("colour")))
            state.noteColor = tagColor(tag);
    } else if (tag.is("stemsUp")) {
        state.stems = StemDirection::Up;
        state.stemsOff = false;
    } else if (tag.is("stemsDown")) {
        state.stems = StemDirection::Down;
        state.stemsOff = false;
    } else if (tag.is("stemsAuto")) {
        state.stems = StemDirection::Auto;
        state.stemsOff = false;
    } else if (tag.is("stemsOff")) {
        // stemsOff keeps the current direction, and any of the three direction tags turns stems
        // back on.
        state.stemsOff = true;
    } else if (tag.is("beamsOff")) {
        state.beamsOff = true;
    } else if (tag.is("beamsAuto")) {
        state.beamsOff = false;
    } else if (tag.is("newSystem")) {
        // Breaks are recorded in the context by date, whichever voice writes them.
        m_context.systemBreaks.insert(date);
    } else if (tag.is("newPage")) {
        m_context.pageBreaks.insert(date);
    } else if (tag.is("title") && m_voiceIndex == 0) {
        m_context.texts.push_back({tag.paramString(QStringLiteral("name"), 0), TextMarkKind::Title});
    } else if (tag.is("composer") && m_voiceIndex == 0) {
        m_context.texts.push_back({tag.paramString(QStringLiteral("name"), 0), TextMarkKind::Composer});
    }
}

// The group of event `event`: the event, or the chord it belongs to.
void VoiceReader::readGroup(size_t event, TagState& state)
{
    const ArEvent& first = m_voice.events[event];
    NoteGroup g;
    g.voice = m_voiceIndex;
    g.staff = m_staffIndex;
    g.start = first.start;
    g.grace = first.grace;
    std::vector<int> members;
    // The chord's event range is scanned, clipped to the voice's events, and only events that name
    // this chord are kept.
    if (first.chord >= 0 && size_t(first.chord) < m_voice.chords.size()) {
        const ArChord& chord = m_voice.chords[size_t(first.chord)];
        for (int k = chord.first; k < chord.first + chord.count && size_t(k) < m_eventCount; ++k)
            if (m_voice.events[size_t(k)].chord == first.chord)
                members.push_back(k);
    } else {
        members.push_back(int(event));
    }
    // Notes win over rests and empty events in a chord.
    std::vector<int> notes;
    for (int k : members)
        if (m_voice.events[size_t(k)].isNote())
            notes.push_back(k);
    // The lead event sets the duration and the displayed value: it is the lowest-index note if
    // there is one, otherwise the first event, which makes the group a rest or else an empty
    // group.
    const ArEvent* lead = &first;
    if (!notes.empty()) {
        lead = &m_voice.events[size_t(notes[0])];
    } else {
        g.rest = first.isRest();
        g.empty = !g.rest;
    }
    g.duration = lead->duration;
    // The group lasts as long as its longest member.
    for (int k : members)
        g.duration = max(g.duration, m_voice.events[size_t(k)].duration);
    // A zero written value falls back to the actual duration.
    g.displayed = displayDuration(lead->written.isZero() ? lead->duration : lead->written);
    g.dots = std::max(lead->dots, g.displayed.dots);
    g.flags = flagsOf(g.displayed.base);

    // Voices sharing a staff: the first one's stems go up, the others' down, and rests move aside.
    const bool sharedStaff = m_staff.voices.size() > 1;
    // This is the voice's place in the staff's list, which readVoices fills in voice order, so the
    // lowest-numbered voice on the staff gets 0.
    const int voiceOnStaff =
        int(std::find(m_staff.voices.begin(), m_staff.voices.end(), m_voiceIndex) - m_staff.voices.begin());
    g.forcedStem = state.stems;
    // Only Auto is overridden; a direction set by stemsUp or stemsDown stays.
    if (sharedStaff && state.stems == StemDirection::Auto)
        g.forcedStem = voiceOnStaff == 0 ? StemDirection::Up : StemDirection::Down;
    // Rests move by 2 positions, up for the first voice on the staff and down for the others.
    if (sharedStaff)
        g.restShift = voiceOnStaff == 0 ? 2 : -2;
    if (m_staff.lines == 1 && g.forcedStem == StemDirection::Auto)
        g.forcedStem = StemDirection::Up; // percussion lines keep their stems up
    g.stemless = state.stemsOff;

    // Only the note members are placed when there are any; a rest or empty group places its first
    // member.
    placeMembers(g, notes.empty() ? std::vector<int>{members[0]} : notes, state);
    readArticulations(g, event);

    // The index is the group's position in the context-wide list, which holds the groups of every
    // voice read so far.
    const int index = int(m_context.groups.size());
    // Every member points to the group, rests and empty events of a chord included, and readGroups
    // relies on this to skip them.
    for (int k : members)
        m_eventGroups[size_t(k)] = index;
    m_context.groups.push_back(g);
    // Grace groups stay out of both the time-ordered list and the duration list.
    if (!g.grace)
        m_groupsInOrder.push_back(index);
    if (!g.grace && !g.empty)
        m_context.durations.push_back(g.duration);
}

// Members sorted by pitch, lowest first, with their colours, staff positions and the
// accidentals to draw against the key and the measure so far.
void VoiceReader::placeMembers(NoteGroup& g, const std::vector<int>& members, TagState& state)
{
    // Sorting by octave * 7 + step puts the lowest note first, and neighbours with the same pitch
    // and MIDI key are then merged.
    std::vector<int> ordered = members;
    std::sort(ordered.begin(), ordered.end(), [&](int a, int b) {
        const ArEvent& ea = m_voice.events[size_t(a)];
        const ArEvent& eb = m_voice.events[size_t(b)];
        return ea.octave * 7 + ea.step < eb.octave * 7 + eb.step;
    });
    ordered.erase(std::unique(ordered.begin(), ordered.end(),
                              [&](int a, int b) {
                                  const ArEvent& ea = m_voice.events[size_t(a)];
                                  const ArEvent& eb = m_voice.events[size_t(b)];
                                  return ea.octave == eb.octave && ea.step == eb.step && ea.midiKey() == eb.midiKey();
                              }),
                  ordered.end());
    // The clef is read from the staff at the group's start.
    const Clef clef = m_staff.clefAt(g.start);
    for (int k : ordered) {
        const ArEvent& member = m_voice.events[size_t(k)];
        g.events.push_back(k);
        QColor color = state.noteColor;
        // Range format tags override the running colour, and a later tag in the voice's tag order
        // wins; restFormat colours rests only.
        for (const ArTag* tag : m_covering[size_t(k)])
            if (tag->is("noteFormat") || (tag->is("restFormat") && member.isRest())) {
                const QColor rangeColor = tagColor(*tag);
                if (rangeColor.isValid())
                    color = rangeColor;
            }
        g.colors.push_back(color);
        if (!member.isNote()) {
            // Rests and empty events sit at position 4 with no accidental.
            g.positions.push_back(4);
            g.accidentals.push_back(kNoAccidental);
            continue;
        }
        const int diatonic = member.octave * 7 + member.step;
        // On a one-line staff every note sits at position 4, and no accidental is drawn.
        const int position = m_staff.lines == 1 ? 4 : staffPosition(clef, diatonic);
        g.positions.push_back(std::clamp(position, -60, 60));
        const int alteration = alterationOf(member);
        const auto inMeasure = state.measureAlterations.find(diatonic);
        // The expected alteration is the one already written for this exact pitch in the measure,
        // else the key's. Example: key 1 sharpens step 3, so an F natural draws its natural, and a
        // second F natural in the same measure and octave draws nothing.
        const int expected = inMeasure != state.measureAlterations.end() ? inMeasure->second
                                                                         : keyAlteration(state.key, member.step);
        g.accidentals.push_back(alteration != expected && m_staff.lines != 1 ? alteration : kNoAccidental);
        // The alteration is recorded even when nothing is drawn, so later notes of the measure
        // compare against it.
        state.measureAlterations[diatonic] = alteration;
    }
}

// Articulations and dynamics that apply to event `event`.
void VoiceReader::readArticulations(NoteGroup& g, size_t event)
{
    // These are the range tags covering the event plus the point tags written just before it; only
    // the group's starting event is consulted.
    std::vector<const ArTag*> applying = m_covering[event];
    for (const ArTag* tag : m_tagsAt[event])
        if (!tag->isRange)
            applying.push_back(tag);
    for (const ArTag* tag : applying) {
        // Each matching tag adds its glyph in turn, and the last point intens tag sets the
        // dynamic.
        if (tag->is("staccato"))
            g.articulations.push_back(glyph::ArticStaccatoAbove);
        else if (tag->is("accent"))
            g.articulations.push_back(glyph::ArticAccentAbove);
        else if (tag->is("tenuto"))
            g.articulations.push_back(glyph::ArticTenutoAbove);
        else if (tag->is("marcato"))
            g.articulations.push_back(glyph::ArticMarcatoAbove);
        else if (tag->is("fermata"))
            g.articulations.push_back(glyph::FermataAbove);
        else if (tag->is("intens") && !tag->isRange)
            g.dynamic = tag->paramString(QStringLiteral("type"), 0);
    }
}

// Explicit beams, then automatic beams by beat for the rest.
void VoiceReader::readBeams()
{
    // Marks every event inside any beam range, whether or not a beam results, so automatic beaming
    // leaves it alone.
    std::vector<char> inExplicitBeam(m_eventCount, 0);
    for (const ArTag& tag : m_voice.tags) {
        if (!tag.is("beam") || !tag.isRange)
            continue;
        Beam beam;
        beam.color = tagColor(tag);
        for (int k = tag.position; k < tag.endPosition && size_t(k) < m_eventCount; ++k) {
            inExplicitBeam[size_t(k)] = 1;
            const int index = m_eventGroups[size_t(k)];
            if (index < 0)
                continue;
            const NoteGroup& g = group(index);
            // Grace notes, rests, empty groups, notes without flags and groups already in a beam
            // are left out.
            if (g.grace || g.rest || g.empty || g.flags < 1 || g.beam >= 0)
                continue;
            // Consecutive events of one chord map to the same group, so that group is added only
            // once.
            if (beam.groups.empty() || beam.groups.back() != index)
                beam.groups.push_back(index);
        }
        // A beam needs at least two groups, and its index is the number of beams pushed before it.
        if (beam.groups.size() >= 2) {
            for (int index : beam.groups)
                group(index).beam = int(m_context.beams.size());
            m_context.beams.push_back(beam);
        }
    }
    for (size_t k = 0; k < m_eventCount; ++k)
        if (inExplicitBeam[k])
            m_beamsOff[k] = 1;
    readAutomaticBeams();
}

// Runs of beamable notes within one beat of the meter (the last one of the voice) are beamed.
void VoiceReader::readAutomaticBeams()
{
    // One meter governs the beats of the whole voice: the last one in force, else the first, else
    // 4/4.
    const Meter& lastMeter = m_lastMeter.valid ? m_lastMeter : m_firstMeter;
    const Meter meter = lastMeter.valid ? lastMeter : parseMeter(QStringLiteral("4/4"));
    const std::vector<Rational> beats = meter.beatGroups();
    const Rational measureLength = meter.measureLength();
    auto beatOf = [&](const Rational& date, Rational* measureStart) {
        Rational start(0);
        // The measure starts at the last bar at or before the date, or at 0 before the first bar.
        auto after = std::upper_bound(m_barDates.begin(), m_barDates.end(), date);
        if (after != m_barDates.begin())
            start = *(after - 1);
        *measureStart = start;
        Rational at = start;
        int index = 0;
        // Measures longer than the meter repeat the beat pattern.
        while (true) {
            for (const Rational& beat : beats) {
                if (date < at + beat)
                    return index;
                at += beat;
                ++index;
                if (index > 4096)
                    return index;
            }
            // With no beat groups or no measure length the loop would not advance, so it returns.
            if (beats.empty() || measureLength <= Rational(0))
                return index;
        }
    };
    std::vector<int> run;
    int runBeat = -1;
    Rational runMeasure, runEnd;
    // The run becomes a beam only when it holds two or more groups.
    auto flush = [&]() {
        if (run.size() >= 2) {
            Beam beam;
            beam.groups = run;
            for (int index : run)
                group(index).beam = int(m_context.beams.size());
            m_context.beams.push_back(beam);
        }
        run.clear();
        runBeat = -1;
    };
    for (int index : m_groupsInOrder) {
        const NoteGroup& g = group(index);
        const bool off = !g.events.empty() && m_beamsOff[size_t(g.events[0])];
        // Rests, empty, flagless, already beamed, beam-off and stemless groups end the current
        // run.
        if (g.rest || g.empty || g.flags < 1 || g.beam >= 0 || off || g.stemless) {
            flush();
            continue;
        }
        Rational measureStart;
        const int beat = beatOf(g.start, &measureStart);
        // A run also ends on a new beat, in a new measure, or where a gap lies between the
        // previous group's end and this start.
        if (!run.empty() && (beat != runBeat || measureStart != runMeasure || g.start != runEnd))
            flush();
        run.push_back(index);
        runBeat = beat;
        runMeasure = measureStart;
        runEnd = g.start + g.duration;
    }
    flush();
}

// Ties: notes of equal pitch in consecutive groups of a tie range.
void VoiceReader::readTies()
{
    for (const ArTag& tag : m_voice.tags) {
        if (!tag.is("tie") || !tag.isRange)
            continue;
        std::vector<int> tied;
        // Distinct non-grace groups of the range are collected in event order, and each
        // consecutive pair is then checked.
        for (int k = tag.position; k < tag.endPosition && size_t(k) < m_eventCount; ++k) {
            const int index = m_eventGroups[size_t(k)];
            if (index >= 0 && (tied.empty() || tied.back() != index) && !group(index).grace)
                tied.push_back(index);
        }
        for (size_t j = 0; j + 1 < tied.size(); ++j) {
            const NoteGroup& from = group(tied[j]);
            const NoteGroup& to = group(tied[j + 1]);
            // A rest or empty group on either side gives no tie for that pair.
            if (from.rest || to.rest || from.empty || to.empty)
                continue;
            // Every pair of members with the same MIDI key is tied, recorded by their places among
            // each group's pitch-sorted events: chords C-E then C-G tie only the Cs, at indices 0
            // and 0.
            for (size_t a = 0; a < from.events.size(); ++a)
                for (size_t b = 0; b < to.events.size(); ++b)
                    if (m_voice.events[size_t(from.events[a])].midiKey()
                        == m_voice.events[size_t(to.events[b])].midiKey())
                        m_context.ties.push_back({tied[j], tied[j + 1], int(a), int(b), tagColor(tag)});
        }
    }
}

// Slurs from the first to the last group of the range.
void VoiceReader::readSlurs()
{
    for (const ArTag& tag : m_voice.tags) {
        if (!tag.is("slur") || !tag.isRange)
            continue;
        int first = -1, last = -1;
        for (int k = tag.position; k < tag.endPosition && size_t(k) < m_eventCount; ++k) {
            const int index = m_eventGroups[size_t(k)];
            // Grace and empty groups are skipped, but rests can start or end a slur.
            if (index < 0 || group(index).grace || group(index).empty)
                continue;
            if (first < 0)
                first = index;
            last = index;
        }
        // A range that covers only one group makes no slur.
        if (first >= 0 && last != first)
            m_context.slurs.push_back({first, last, 0, 0, tagColor(tag)});
    }
}

// Tuplets: the explicit ranges, then runs of the same tuplet ratio.
void VoiceReader::readTuplets()
{
    // The flags are indexed by global group index, so they span every group read so far, not only
    // this voice's.
    std::vector<char> inTuplet(m_context.groups.size(), 0);
    for (const ArTag& tag : m_voice.tags) {
        if (!tag.is("tuplet") || !tag.isRange)
            continue;
        Tuplet tuplet;
        const QString format = tag.paramString(QStringLiteral("format"), 0);
        QString digits;
        // The label keeps only the digits and colons of the format, and a dash anywhere in it asks
        // for a bracket.
        for (QChar c : format)
            if (c.isDigit() || c == QLatin1Char(':'))
                digits += c;
        tuplet.label = digits;
        tuplet.bracket = format.contains(QLatin1Char('-'));
        for (int k = tag.position; k < tag.endPosition && size_t(k) < m_eventCount; ++k) {
            const int index = m_eventGroups[size_t(k)];
            if (index >= 0 && !group(index).grace && (tuplet.groups.empty() || tuplet.groups.back() != index))
                tuplet.groups.push_back(index);
        }
        for (int index : tuplet.groups)
            inTuplet[size_t(index)] = 1;
        // Without digits the label is the first group's tuplet numerator, and a label of 1 makes
        // no tuplet.
        if (tuplet.label.isEmpty() && !tuplet.groups.empty())
            tuplet.label = QString::number(group(tuplet.groups[0]).displayed.tupletNum);
        if (!tuplet.groups.empty() && tuplet.label != QLatin1String("1"))
            m_context.tuplets.push_back(tuplet);
    }
    readImplicitTuplets(inTuplet);
}

void VoiceReader::readImplicitTuplets(const std::vector<char>& inTuplet)
{
    for (size_t j = 0; j < m_groupsInOrder.size();) {
        const NoteGroup& first = group(m_groupsInOrder[j]);
        // A tuplet starts at a non-empty group whose displayed ratio has a numerator above 1 and
        // which no explicit tuplet covers.
        if (first.displayed.tupletNum <= 1 || inTuplet[size_t(m_groupsInOrder[j])] || first.empty) {
            ++j;
            continue;
        }
        Tuplet tuplet;
        tuplet.label = QString::number(first.displayed.tupletNum);
        // The target length is the base times the ratio's denominator, and groups of the same
        // ratio are added until their durations reach it. Example: base 1/8 and denominator 2 give
        // 1/4, which three groups of 1/12 reach.
        const Rational target = first.displayed.base * Rational(first.displayed.tupletDen);
        Rational sum(0);
        size_t k = j;
        while (k < m_groupsInOrder.size()) {
            const NoteGroup& g = group(m_groupsInOrder[k]);
            if (g.displayed.tupletNum != first.displayed.tupletNum
                || g.displayed.tupletDen != first.displayed.tupletDen)
                break;
            tuplet.groups.push_back(m_groupsInOrder[k]);
            sum += g.duration;
            ++k;
            if (sum >= target)
                break;
        }
        // A bracket unless the whole tuplet is one beam.
        const int beam = group(tuplet.groups[0]).beam;
        // A bracket is drawn unless every group shares one beam.
        tuplet.bracket = beam < 0;
        for (int index : tuplet.groups)
            if (group(index).beam != beam)
                tuplet.bracket = true;
        m_context.tuplets.push_back(tuplet);
        // Moves past the collected groups, always by at least one step.
        j = std::max(k, j + 1);
    }
}

} // namespace

// Staff of every voice: a \staff tag before its first event, else its own number (later
// \staff tags, for cross-staff notes, are not followed).
void readVoices(LayoutContext& context)
{
    const ArScore& score = context.score;
    const int voiceCount = int(score.voices.size());
    // Each voice's staff id is its own number, v + 1, unless a staff tag at position 0 gives an id
    // from 1 to 999; only the first such tag counts.
    std::vector<int> ids(size_t(voiceCount), 0);
    for (int v = 0; v < voiceCount; ++v) {
        ids[size_t(v)] = v + 1;
        for (const ArTag& tag : score.voices[size_t(v)].tags)
            if (tag.is("staff") && tag.position == 0) {
                const int id = int(tag.paramNumber(QStringLiteral("id"), 0, v + 1));
                if (id > 0 && id < 1000)
                    ids[size_t(v)] = id;
                break;
            }
    }
    // The sorted distinct ids number the staves by rank: ids 1, 1, 3 give two staves, with voices
    // 0 and 1 on staff 0 and voice 2 on staff 1.
    std::vector<int> distinct = ids;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // staves, voiceStaves and eventGroups are sized before any VoiceReader exists, since each
    // reader keeps references into them.
    context.staves.resize(distinct.size());
    context.voiceStaves.resize(size_t(voiceCount));
    for (int v = 0; v < voiceCount; ++v) {
        const int staff = int(std::lower_bound(distinct.begin(), distinct.end(), ids[size_t(v)]) - distinct.begin());
        context.voiceStaves[size_t(v)] = staff;
        context.staves[size_t(staff)].voices.push_back(v);
    }
    context.eventGroups.resize(size_t(voiceCount));
    // Voices are read in order, so groups, beams and the other shared lists hold voice 0's entries
    // first.
    for (int v = 0; v < voiceCount; ++v)
        VoiceReader(context, v).read();
    // A stable sort orders changes by date and keeps voice and tag order among changes on the same
    // date.
    for (StaffInfo& staff : context.staves)
        std::stable_sort(staff.changes.begin(), staff.changes.end(),
                         [](const StaffChange& a, const StaffChange& b) { return a.date < b.date; });
}

} // namespace layout
} // namespace gmn
