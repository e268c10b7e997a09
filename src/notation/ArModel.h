#pragma once
// Abstract representation (AR) of a GMN score: voices of events (notes, rests,
// empty events, chord members) and tags, all with exact dates in whole notes.
//
// A voice keeps its events and its tags in two lists. A tag knows where it sits
// among the events by index: `position` is the index of the first event written
// after it (events.size() at the end of the voice); a range tag (`\slur(...)` or
// the `\slurBegin ... \slurEnd` pair) also has `endPosition`, one past the last
// event it covers. Tags that sit at the same position keep their written order.
// A begin form never closed in its voice covers nothing (endPosition == position),
// except \tieBegin, which then reaches the next note. With a \meter, notes that
// run over a bar line are stored as pieces joined by a "tie" range tag that has
// the named parameter auto="true"; chords are split as a whole.
#include "notation/Rational.h"

#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace gmn {

struct TagParam {
    QString name;         // named parameter ("color"), empty for a positional one
    QString value;        // string without quotes, or the number as written
    bool quoted = false;  // written as a string "..."
    bool numeric = false; // written as a number (possibly with a unit)
    double number = 0;    // numeric value (also parsed from quoted numbers when possible)
    QString unit;         // "hs", "cm", "mm", "in", "pt", "pc", "m" or empty
};

struct ArTag {
    QString name;      // name as written, without backslash and without Begin/End suffix ("bm")
    QString canonical; // full name for shortcuts ("beam"); same as name for the others
    std::vector<TagParam> params;
    int id = -1;         // the ":n" id of "\tagBegin:n" / "\tag:n" forms, -1 when absent
    int position = 0;    // index of the first event after the tag
    int endPosition = 0; // range tags: one past the last covered event; == position otherwise
    bool isRange = false;
    int line = 0, col = 0;

    // Named parameter `key` (case-insensitive) or else the positional one at index
    // `positional` (counting positional parameters only); nullptr when neither exists.
    const TagParam* param(const QString& key, int positional = -1) const;
    // Convenience: the parameter's value text, or `fallback`.
    QString paramString(const QString& key, int positional = -1, const QString& fallback = QString()) const;
    double paramNumber(const QString& key, int positional = -1, double fallback = 0) const;
    bool is(const char* canonicalName) const { return canonical == QLatin1String(canonicalName); }
    bool covers(int eventIndex) const { return isRange && eventIndex >= position && eventIndex < endPosition; }
};

enum class EventType { Note,
                       Rest,
                       Empty };

struct ArEvent {
    EventType type = EventType::Note;
    QString name;        // as written: "c", "cis", "sol", "h", "_" for a rest, "empty"
    int step = 0;        // diatonic step of the name, c=0 d=1 e=2 f=3 g=4 a=5 b=6
    int semitone = 0;    // pitch class of the name alone (cis = 1, b = h = 11)
    int accidentals = 0; // written accidentals, +1 per '#', -1 per '&'
    int octave = 1;      // GMN octave after carry-over (octave 1 starts at middle c)
    Rational duration;   // sounding duration, dots applied
    Rational written;    // duration as written without dots (*n/d)
    int dots = 0;
    Rational start;     // date of the event in its voice
    int chord = -1;     // index into ArVoice::chords, -1 outside chords
    bool grace = false; // inside \grace(...)
    bool cue = false;   // inside \cue(...): sounds, but takes no time in its voice
    int line = 0, col = 0;

    bool isNote() const { return type == EventType::Note; }
    bool isRest() const { return type == EventType::Rest; }
    Rational end() const { return start + duration; }
    int pitchClass() const; // 0..11 with accidentals
    int midiKey() const;    // c1 = 60, a1 = 69; -1 for rests and empty events
};

struct ArChord {
    int first = 0; // index of the first member event
    int count = 0; // number of member events (notes, rests or empty)
    Rational start;
    Rational duration; // longest member
};

struct ArVoice {
    std::vector<ArEvent> events;
    std::vector<ArTag> tags;
    std::vector<ArChord> chords;
    Rational duration; // end of the last event

    // Tags of a given canonical name, in written order.
    std::vector<const ArTag*> tagsNamed(const char* canonicalName) const;
};

struct ArScore {
    std::vector<ArVoice> voices;
    Rational duration; // longest voice
};

using ArScorePtr = std::shared_ptr<const ArScore>;

// Decomposition of a duration for drawing: base value (1, 1/2, 1/4 ...), dots,
// and the tuplet ratio num:den (3:2 for a triplet; 1:1 when none) so that
// duration == base * (2 - 1/2^dots) * den / num.
struct DisplayDuration {
    Rational base;
    int dots = 0;
    int tupletNum = 1;
    int tupletDen = 1;
};
DisplayDuration displayDuration(const Rational& duration);

// Events [first, last) that a \tie range joins. A tie whose range closes right
// after its first note or chord ("\tieBegin c \tieEnd c") still reaches the next one.
std::pair<int, int> tieSpan(const ArVoice& voice, const ArTag& tie);
// The spans of all ties of a voice, in tag order. A written tie that begins
// where another written tie ends on a single note also reaches back to that note, so
// "\tie(g g) \tie(g g)" is one held note; the ties the engine adds at bar lines
// do not chain this way.
std::vector<std::pair<int, int>> tieSpans(const ArVoice& voice);

// Canonical name of a tag name as written ("bm" -> "beam", "i" -> "intens", "sl" -> "slur").
QString canonicalTagName(const QString& name);

} // namespace gmn
