/*
 * Implements parameter lookup on tags, pitch arithmetic on events, the split of a duration into
 * drawable parts, the resolution of tie ranges into event spans, and tag-name aliasing. Parameters
 * are found by name first, then by their index among unnamed ones. displayDuration recurses once
 * for tuplets, and tieSpans builds on tieSpan, chaining written ties through a table keyed by span
 * end. The only state is the static alias table.
 */
#include "notation/ArModel.h"

#include <QHash>

#include <algorithm>

namespace gmn {

// A name match wins even when a positional index is also given. For params (color=red, 3, 5),
// positional 1 skips the named one and returns 5.
const TagParam* ArTag::param(const QString& key, int positional) const
{
    if (!key.isEmpty()) {
        for (const TagParam& p : params)
            if (!p.name.isEmpty() && p.name.compare(key, Qt::CaseInsensitive) == 0)
                return &p;
    }
    if (positional >= 0) {
        int n = 0;
        for (const TagParam& p : params) {
            if (!p.name.isEmpty())
                continue;
            if (n == positional)
                return &p;
            ++n;
        }
    }
    return nullptr;
}

QString ArTag::paramString(const QString& key, int positional, const QString& fallback) const
{
    const TagParam* p = param(key, positional);
    return p ? p->value : fallback;
}

double ArTag::paramNumber(const QString& key, int positional, double fallback) const
{
    const TagParam* p = param(key, positional);
    if (!p)
        return fallback;
    if (p->numeric)
        return p->number;
    // Non-numeric values, such as quoted strings, are trimmed and parsed; text that does not parse
    // yields the fallback.
    bool ok = false;
    double v = p->value.trimmed().toDouble(&ok);
    return ok ? v : fallback;
}

int ArEvent::pitchClass() const
{
    // C++ % keeps the sign of its left operand, so a flat c (0 - 1) gives -1, which is shifted to
    // 11.
    int pc = (semitone + accidentals) % 12;
    return pc < 0 ? pc + 12 : pc;
}

int ArEvent::midiKey() const
{
    if (type != EventType::Note)
        return -1;
    // Accidentals may cross an octave: c1 gives 12*5 = 60, a1 gives 69, and b#1 gives 72.
    return 12 * (octave + 4) + semitone + accidentals;
}

std::vector<const ArTag*> ArVoice::tagsNamed(const char* canonicalName) const
{
    std::vector<const ArTag*> out;
    for (const ArTag& t : tags)
        if (t.is(canonicalName))
            out.push_back(&t);
    return out;
}

DisplayDuration displayDuration(const Rational& duration)
{
    DisplayDuration d;
    // Zero or negative durations are drawn as a plain quarter.
    if (duration.num() <= 0) {
        d.base = Rational(1, 4);
        return d;
    }
    // Plain and dotted values first: n/2^k with n = 1, 3, 7, 15.
    auto isPow2 = [](int64_t v) { return v > 0 && (v & (v - 1)) == 0; };
    static const int64_t dotted[] = {1, 3, 7, 15};
    for (int dots = 0; dots < 4; ++dots) {
        // For 3/8 at one dot, the base is 2/8, a dotted quarter; for 7/16 at two dots, it is 4/16.
        if (duration.num() == dotted[dots] && isPow2(duration.den()) && duration.den() >= (int64_t(1) << dots)) {
            d.base = Rational(int64_t(1) << dots, duration.den());
            d.dots = dots;
            return d;
        }
    }
    if (isPow2(duration.den())) {
        // n/2^k with another n (5/8, 9/16 ...): largest plain value below, no dots.
        int64_t b = 1;
        // For 5/8, b doubles while b/8 <= 5/8, stopping at 4, so the base is a half.
        while (Rational(b * 2, duration.den()) <= duration)
            b *= 2;
        d.base = Rational(b, duration.den());
        return d;
    }
    // Tuplet: den = m * 2^k with m odd; the written value is the next power of two
    // below den, and m notes take the time of the power of two below m.
    int64_t den = duration.den();
    // For 1/12: pow2 = 8, odd = 3, inTimeOf = 2, and written = 1/12 * 3/2 = 1/8. The result is an
    // eighth under a 3:2 tuplet. Because den = odd * 2^k, written always has a power-of-two
    // denominator, so the recursion ends in the branches above.
    int64_t pow2 = 1;
    while (pow2 * 2 <= den)
        pow2 *= 2;
    int64_t odd = den;
    while (odd % 2 == 0)
        odd /= 2;
    int64_t inTimeOf = 1;
    while (inTimeOf * 2 < odd)
        inTimeOf *= 2;
    // duration = num/den = written * inTimeOf/odd  -> written = num * odd / (den * inTimeOf)
    Rational written = duration * Rational(odd, inTimeOf);
    DisplayDuration inner = displayDuration(written);
    if (odd > 1 && odd < 64 && Rational(inner.base.num(), inner.base.den()) != Rational(0, 1)) {
        inner.tupletNum = int(odd);
        inner.tupletDen = int(inTimeOf);
        return inner;
    }
    // Too-large odd factors fall back to the power of two below den, with no tuplet or dots.
    d.base = Rational(1, pow2);
    return d;
}

std::pair<int, int> tieSpan(const ArVoice& v, const ArTag& t)
{
    const int n = int(v.events.size());
    // Clamping keeps both ends within [0, n] and last >= first.
    const int first = std::clamp(t.position, 0, n);
    int last = std::clamp(t.endPosition, first, n);
    // end of the note or chord that starts at `index`
    auto unitEnd = [&](int index) {
        const ArEvent& e = v.events[size_t(index)];
        if (e.chord >= 0 && size_t(e.chord) < v.chords.size()) {
            const ArChord& c = v.chords[size_t(e.chord)];
            return std::clamp(c.first + c.count, index + 1, n);
        }
        return index + 1;
    };
    // With "\tieBegin c \tieEnd c", the span is first = 0, last = 1 = unitEnd(0). It widens to
    // unitEnd(1) = 2, provided a following event exists.
    if (first < n && last <= unitEnd(first) && last < n)
        last = unitEnd(last);
    return {first, last};
}

std::vector<std::pair<int, int>> tieSpans(const ArVoice& v)
{
    std::vector<std::pair<int, int>> spans;
    // Indexed by span end, 0..n. -1 marks no written tie ending there on a single note.
    std::vector<int> writtenEndingAt(v.events.size() + 1, -1); // span end -> start of the last unit in it
    for (const ArTag& t : v.tags) {
        if (!t.is("tie") || !t.isRange)
            continue;
        std::pair<int, int> span = tieSpan(v, t);
        // Automatic ties are kept as resolved, but they neither move nor record, so they never
        // chain.
        const bool automatic = t.param("auto") != nullptr;
        if (!automatic && span.first < span.second) {
            // With "\tie(g g) \tie(g g)", the first span [0,2] records entry 2 -> 1. The second
            // span [2,4] then starts at 1.
            if (writtenEndingAt[size_t(span.first)] >= 0)
                span.first = writtenEndingAt[size_t(span.first)];
            // a single note at the end of this span reaches into a tie that begins right after it
            const int last = span.second - 1;
            if (v.events[size_t(last)].chord < 0)
                writtenEndingAt[size_t(span.second)] = last;
        }
        spans.push_back(span);
    }
    return spans;
}

QString canonicalTagName(const QString& name)
{
    // The table is built once and looked up case-sensitively; names without an alias come back
    // unchanged.
    static const QHash<QString, QString> aliases = {
        {"bm", "beam"},
        {"sl", "slur"},
        {"i", "intens"},
        {"intensity", "intens"},
        {"t", "text"},
        {"stacc", "staccato"},
        {"ten", "tenuto"},
        {"acc", "accidental"},
        {"accol", "accolade"},
        {"cresc", "crescendo"},
        {"decresc", "decrescendo"},
        {"dim", "decrescendo"},
        {"diminuendo", "decrescendo"},
        {"accel", "accelerando"},
        {"rit", "ritardando"},
        {"instr", "instrument"},
        {"oct", "octava"},
        {"mord", "mordent"},
        {"trem", "tremolo"},
        {"pizz", "pizzicato"},
        {"dispDur", "displayDuration"},
        {"fing", "fingering"},
        {"newLine", "newSystem"},
        {"s", "symbol"},
        {"bar", "bar"},
        {"|", "bar"},
    };
    auto it = aliases.constFind(name);
    return it == aliases.constEnd() ? name : it.value();
}

} // namespace gmn
