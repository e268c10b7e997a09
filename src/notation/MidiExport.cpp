/*
 * Turns an abstract score into MIDI note events and a standard MIDI file. midiNotes works voice by
 * voice: it derives a dynamic level and a touch (plain, legato or articulated) for each event from
 * the voice's tags, joins tied notes, plays repeated sections again through playOrder, then scales
 * velocity and length by the MidiParams factors. midiFileBytes calls midiNotes once per voice on a
 * one-voice score, so each track carries that voice's channel, and turns the notes into
 * delta-timed note-on/off events inside MThd/MTrk chunks. writeMidiFile writes those bytes to a
 * path.
 */
#include "notation/MidiExport.h"

#include "debug/Debugging.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <cmath>

TW_LOG_CHANNEL("gmn-midi");

namespace gmn {

namespace {

// Dates become ticks the way the usual GMN engines compute them, in single
// precision and truncated, so that files agree tick for tick with theirs.
int64_t ticksOf(const Rational& wholeNotes, int ticksPerQuarter)
{
    // Example at 960 ticks per quarter: 3/8 of a whole note gives 0.375 * 960 * 4 = 1440 ticks.
    float date = float(wholeNotes.num()) / float(wholeNotes.den());
    float ticks = date * float(ticksPerQuarter) * 4.0f;
    // Written as a negated comparison so that infinity and NaN also take the cap; negative values
    // are truncated toward zero.
    if (!(ticks < 2.0e9f))
        return int64_t(2000000000);
    return int64_t(ticks);
}

// voiceChannels keys are 1-based voices, so the 0-based index is compared plus one; the first
// matching pair wins, and both paths clamp to the 16 channels 0..15.
int channelOfVoice(const MidiParams& p, int voice)
{
    for (const auto& vc : p.voiceChannels)
        if (vc.first == voice + 1)
            return std::clamp(vc.second, 0, 15);
    return std::clamp(p.channel, 0, 15);
}

// Loudness of the dynamic markings, before the articulation factor.
int dynamicLevel(const QString& mark, int current)
{
    static const struct
    {
        const char* mark;
        int level;
    } kLevels[] = {{"pp", 30}, {"p", 50}, {"mf", 70}, {"f", 90}, {"ff", 110}, {"fff", 120}};
    // A mark not in the table returns `current`; midiNotes passes -1, so unknown marks are stored
    // as -1 and skipped when levels are spread.
    for (const auto& l : kLevels)
        if (mark == QLatin1String(l.mark))
            return l.level;
    return current;
}

// Declaration order matters: std::max(p.touch, Touch::Legato) relies on Plain < Legato <
// Articulated.
enum class Touch { Plain,
                   Legato,
                   Articulated };

bool isArticulation(const ArTag& t)
{
    static const char* const kNames[] = {"accent", "marcato", "staccato", "tenuto", "fermata", "pizzicato", "harmonic", "bow"};
    for (const char* n : kNames)
        if (t.is(n))
            return true;
    return false;
}

// One sounding note after ties are joined; `event` is the index of its first event and `duration`
// grows as tied notes are merged in.
struct Played {
    int event;
    Rational start;
    Rational duration;
    int key;
    int level;
    Touch touch;
};

// Start positions (event indices) of each pass through the voice: the voice is
// played once, and every \repeatEnd sends the play back once to the last
// \repeatBegin before it (or to the beginning).
struct Pass {
    int from, to;   // event index range [from, to)
    Rational shift; // added to the AR dates of this pass
};

// Example with events 0..9, \repeatBegin at 2 and \repeatEnd at 5: the passes are [0,5) with shift
// 0, then [2,10) shifted by date(5) - date(2), so events 2..4 sound twice. Marks are taken in tag
// order, not sorted.
std::vector<Pass> playOrder(const ArVoice& v)
{
    std::vector<std::pair<int, bool>> marks; // (position, isEnd)
    for (const ArTag& t : v.tags) {
        if (t.is("repeatBegin"))
            marks.push_back({t.position, false});
        else if (t.is("repeatEnd"))
            marks.push_back({t.position, true});
    }
    std::vector<Pass> passes;
    const int n = int(v.events.size());
    // Index n, one past the last event, stands for the end of the voice.
    auto dateAt = [&](int index) { return index < n ? v.events[size_t(index)].start : v.duration; };
    int from = 0;
    int sectionStart = 0;
    Rational shift;
    for (const auto& m : marks) {
        int pos = std::clamp(m.first, 0, n);
        if (!m.second) {
            sectionStart = pos;
            continue;
        }
        // A repeat end at or before the section start would repeat nothing and is skipped.
        if (pos <= sectionStart)
            continue;
        // play up to the repeat sign, then the section once more from its start
        passes.push_back({from, pos, shift});
        shift = shift + (dateAt(pos) - dateAt(sectionStart));
        from = sectionStart;
        // The next section starts at this end, so a second \repeatEnd with no \repeatBegin between
        // repeats only what follows the first one.
        sectionStart = pos;
    }
    passes.push_back({from, n, shift});
    return passes;
}

} // namespace

std::vector<MidiNote> midiNotes(const ArScore& score, const MidiParams& params)
{
    std::vector<MidiNote> out;
    // A non-positive resolution falls back to 960 ticks per quarter.
    const int tpq = params.ticks > 0 ? params.ticks : 960;
    for (size_t vi = 0; vi < score.voices.size(); ++vi) {
        const ArVoice& v = score.voices[vi];
        const int channel = channelOfVoice(params, int(vi));
        const size_t n = v.events.size();

        // Per event: dynamic level, touch, and whether a tie joins it to the next note.
        std::vector<int> level(n, 90);
        std::vector<Touch> touch(n, Touch::Plain);
        std::vector<std::pair<int, int>> dynamics; // (position, level)
        // Coverage counts by difference arrays: hostile input may hold thousands
        // of overlapping ranges, so no range is walked event by event.
        std::vector<int> legatoCover(n + 1, 0), articulatedCover(n + 1, 0);
        auto cover = [n](std::vector<int>& counts, int from, int to) {
            from = std::clamp(from, 0, int(n));
            // Clamping `to` to at least `from` turns a reversed range into an empty one.
            to = std::clamp(to, from, int(n));
            counts[size_t(from)] += 1;
            counts[size_t(to)] -= 1;
        };
        for (const ArTag& t : v.tags) {
            if (t.is("intens")) {
                // The level comes from a parameter named "type" or from the first positional one.
                const TagParam* p = t.param("type", 0);
                if (p)
                    dynamics.push_back({t.position, dynamicLevel(p->value, -1)});
                continue;
            }
            if (!t.isRange) {
                // an articulation written before a note, without a range, marks that note (or chord)
                if (isArticulation(t) && t.position < int(n)) {
                    const ArEvent& next = v.events[size_t(t.position)];
                    int to = t.position + 1;
                    if (next.chord >= 0 && size_t(next.chord) < v.chords.size())
                        to = v.chords[size_t(next.chord)].first + v.chords[size_t(next.chord)].count;
                    cover(articulatedCover, t.position, to);
                }
                continue;
            }
            // Ties are skipped here; the tie pass below handles them through tieSpans.
            if (t.is("tie")) {
                continue;
            } else if (t.is("slur")) {
                cover(legatoCover, t.position, t.endPosition);
            } else if (isArticulation(t)) {
                cover(articulatedCover, t.position, t.endPosition);
            }
        }
        {
            int legato = 0, articulated = 0;
            for (size_t i = 0; i < n; ++i) {
                legato += legatoCover[i];
                articulated += articulatedCover[i];
                // Articulation takes precedence over a slur on the same event.
                touch[i] = articulated > 0 ? Touch::Articulated : legato > 0 ? Touch::Legato
                                                                             : Touch::Plain;
            }
        }
        // Ties: inside one tie's span, a note continues the earlier note of its
        // pitch that ends where it starts. The chord that begins such a pair is
        // played legato as a whole.
        std::vector<int> tiedTo(n, -1);
        {
            // The budget is shared by all tie spans of the voice; once it runs out, the remaining
            // notes stay untied.
            size_t budget = 4000000; // bounded for hostile input
            for (const std::pair<int, int>& span : tieSpans(v)) {
                // Maps (key, end date) to the last note ending there. A note is looked up before
                // its own end is stored, so it cannot link to itself, and each note keeps only its
                // first link.
                std::map<std::pair<int, std::pair<int64_t, int64_t>>, int> ends;
                for (int i = span.first; i < span.second && budget > 0; ++i, --budget) {
                    const ArEvent& e = v.events[size_t(i)];
                    if (!e.isNote())
                        continue;
                    if (tiedTo[size_t(i)] < 0) {
                        auto it = ends.find({e.midiKey(), {e.start.num(), e.start.den()}});
                        if (it != ends.end() && it->second != i)
                            tiedTo[size_t(i)] = it->second;
                    }
                    ends[{e.midiKey(), {e.end().num(), e.end().den()}}] = i;
                }
            }
            // When the tie head is part of a chord the whole chord turns legato; a lone head turns
            // legato only when it was plain, so articulation is kept.
            std::vector<char> chordBeginsTie(v.chords.size(), 0);
            for (size_t i = 0; i < n; ++i) {
                if (tiedTo[i] < 0)
                    continue;
                const ArEvent& head = v.events[size_t(tiedTo[i])];
                if (head.chord >= 0 && size_t(head.chord) < v.chords.size())
                    chordBeginsTie[size_t(head.chord)] = 1;
                else if (touch[size_t(tiedTo[i])] == Touch::Plain)
                    touch[size_t(tiedTo[i])] = Touch::Legato;
            }
            for (size_t i = 0; i < n; ++i) {
                const ArEvent& e = v.events[i];
                if (e.chord >= 0 && size_t(e.chord) < v.chords.size() && chordBeginsTie[size_t(e.chord)]
                    && touch[i] == Touch::Plain)
                    touch[i] = Touch::Legato;
            }
        }
        {
            // Sorted by position (then level); the level in force carries forward from event to
            // event, starting at 90 before the first marking.
            std::stable_sort(dynamics.begin(), dynamics.end());
            int current = 90;
            size_t d = 0;
            for (size_t i = 0; i < n; ++i) {
                while (d < dynamics.size() && dynamics[d].first <= int(i)) {
                    // Only positive levels change the current one, so unknown markings (-1) leave
                    // it unchanged.
                    if (dynamics[d].second > 0)
                        current = dynamics[d].second;
                    ++d;
                }
                level[i] = current;
            }
        }

        // Play the voice (with its repeats), joining tied notes.
        std::vector<Played> played;
        // One budget counts notes over every pass of the voice, so repeats cannot multiply the
        // output without limit.
        size_t budget = 2000000; // notes played, bounded for hostile repeat structures
        for (const Pass& pass : playOrder(v)) {
            // Rebuilt for each pass, so a tie never joins notes from different passes.
            std::unordered_map<int, size_t> playedAs; // event -> index into played, this pass
            for (int i = pass.from; i < pass.to && i < int(n) && budget > 0; ++i) {
                const ArEvent& e = v.events[size_t(i)];
                if (!e.isNote())
                    continue;
                --budget;
                const Rational start = e.start + pass.shift;
                // A tied note lengthens its head only if the head was played in this pass;
                // otherwise, for example when a pass starts in the middle of a tie, it sounds as a
                // note of its own.
                if (tiedTo[size_t(i)] >= 0) {
                    auto it = playedAs.find(tiedTo[size_t(i)]);
                    if (it != playedAs.end()) {
                        Played& p = played[it->second];
                        p.duration = p.duration + e.duration;
                        p.touch = std::max(p.touch, Touch::Legato);
                        playedAs[i] = it->second;
                        continue;
                    }
                }
                // grace notes sound as zero-length notes at their place
                played.push_back({i, start, e.grace ? Rational(0) : e.duration, e.midiKey(), level[size_t(i)], touch[size_t(i)]});
                playedAs[i] = played.size() - 1;
            }
        }

        for (const Played& p : played) {
            // Example of a plain note: level 90 at intensity 0.8 gives velocity 72, and a quarter
            // at 960 ticks with durationFactor 0.8 sounds for 768 ticks. Legato uses slurFactor
            // for both; articulated uses accentFactor for velocity and slurFactor for length.
            float velocityFactor = params.intensity;
            float durationFactor = params.durationFactor;
            if (p.touch == Touch::Legato) {
                velocityFactor = params.slurFactor;
                durationFactor = params.slurFactor;
            } else if (p.touch == Touch::Articulated) {
                velocityFactor = params.accentFactor;
                durationFactor = params.slurFactor;
            }
            MidiNote m;
            m.tick = ticksOf(p.start, tpq);
            // The length is taken from the note's own duration in ticks, not from end minus start.
            float d = float(ticksOf(p.duration, tpq)) * durationFactor;
            m.duration = d > 0 ? int64_t(d) : 0;
            m.channel = channel;
            m.key = std::clamp(p.key, 0, 127);
            m.velocity = std::clamp(int(float(p.level) * velocityFactor), 0, 127);
            out.push_back(m);
        }
    }
    // Stable, so notes on the same tick keep voice order and then play order.
    std::stable_sort(out.begin(), out.end(), [](const MidiNote& a, const MidiNote& b) { return a.tick < b.tick; });
    return out;
}

namespace {

// Each byte holds 7 bits, with the high bit set on every byte except the last. Bytes are collected
// low-first and written in reverse: 200 gives 0x81 0x48. A 32-bit value needs at most 5 bytes.
void putVarLen(QByteArray& out, uint32_t v)
{
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = uint8_t(v & 0x7f);
    while ((v >>= 7) != 0)
        bytes[n++] = uint8_t((v & 0x7f) | 0x80);
    while (n > 0)
        out.append(char(bytes[--n]));
}

// Writes the low `bytes` bytes of v, most significant first.
void putBE(QByteArray& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// A chunk is its 4-character id, the body length as a 32-bit big-endian number, then the body.
QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray out(id, 4);
    putBE(out, uint32_t(body.size()), 4);
    out.append(body);
    return out;
}

} // namespace

QByteArray midiFileBytes(const ArScore& score, const MidiParams& params)
{
    // The header's division field is 16 bits, and a set top bit would mean SMPTE timing, so ticks
    // stay within 1..0x7fff.
    const int tpq = std::clamp(params.ticks > 0 ? params.ticks : 960, 1, 0x7fff);
    const int tempo = params.tempo > 0 ? params.tempo : 120;

    QByteArray file;
    QByteArray header;
    putBE(header, 1, 2); // format 1
    // Track count: the tempo track plus one track per voice.
    putBE(header, uint32_t(1 + score.voices.size()), 2);
    putBE(header, uint32_t(tpq), 2);
    file.append(chunk("MThd", header));

    QByteArray tempoTrack;
    putVarLen(tempoTrack, 0);
    tempoTrack.append(char(0xff)).append(char(0x51)).append(char(3));
    // Set-tempo (FF 51 03) takes microseconds per quarter: 120 gives 500000.
    putBE(tempoTrack, uint32_t(60000000 / tempo), 3);
    putVarLen(tempoTrack, 0);
    tempoTrack.append(char(0xff)).append(char(0x2f)).append(char(0));
    file.append(chunk("MTrk", tempoTrack));

    // One track per voice; notes are re-derived per voice so that channels can differ.
    for (size_t vi = 0; vi < score.voices.size(); ++vi) {
        // A one-voice score with the channel already resolved and voiceChannels cleared, so
        // midiNotes uses p.channel for this voice, which it sees as voice 0.
        ArScore one;
        one.voices.push_back(score.voices[vi]);
        MidiParams p = params;
        p.voiceChannels.clear();
        p.channel = channelOfVoice(params, int(vi));
        std::vector<MidiNote> vn = midiNotes(one, p);
        struct Ev {
            int64_t tick;
            bool on;
            int channel, key, velocity;
        };
        std::vector<Ev> evs;
        for (const MidiNote& n : vn) {
            evs.push_back({n.tick, true, n.channel, n.key, n.velocity});
            // Each note becomes an on at its tick and an off at tick + duration; negative
            // durations count as 0.
            evs.push_back({n.tick + std::max<int64_t>(n.duration, 0), false, n.channel, n.key, 0});
        }
        std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) {
            if (a.tick != b.tick)
                return a.tick < b.tick;
            // At equal ticks the offs come first, so a note that ends where the same key starts
            // again does not cut off the new note.
            return !a.on && b.on; // note-offs before note-ons at the same tick
        });
        QByteArray track;
        // A program change at delta 0 is written only for a program in 0..127 and never on channel
        // 9.
        if (params.program >= 0 && params.program <= 127 && p.channel != 9) {
            putVarLen(track, 0);
            track.append(char(0xc0 | p.channel)).append(char(params.program));
        }
        int64_t last = 0;
        for (const Ev& e : evs) {
            // Delta times are measured from the previous event and capped at 0x0fffffff, the
            // largest value four var-length bytes can hold.
            putVarLen(track, uint32_t(std::min<int64_t>(e.tick - last, 0x0fffffff)));
            last = e.tick;
            track.append(char((e.on ? 0x90 : 0x80) | e.channel));
            track.append(char(e.key & 0x7f));
            // Note-offs are written with velocity 0.
            track.append(char(e.on ? (e.velocity & 0x7f) : 0));
        }
        putVarLen(track, 0);
        track.append(char(0xff)).append(char(0x2f)).append(char(0));
        file.append(chunk("MTrk", track));
    }
    return file;
}

// Builds the whole file in memory first; an open failure is logged and reported through *error,
// while a short write or a failed flush is only reported through *error.
bool writeMidiFile(const ArScore& score, const QString& path, const MidiParams& params, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        logWarn("cannot write MIDI file %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    QByteArray bytes = midiFileBytes(score, params);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace gmn
