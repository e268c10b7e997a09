#include "notation/ArQueries.h"

#include <algorithm>
#include <map>

namespace gmn {

Rational scoreDuration(const ArScore& score)
{
    return score.duration;
}

namespace {

// Notes of a chord whose heads sit on the other side of the stem: the upper
// note of each second, scanning from the bottom. They share the head position
// of their neighbour in the graphic map, which lists one entry per head column.
std::vector<char> displacedHeads(const ArVoice& v, const ArChord& c)
{
    std::vector<char> displaced(size_t(std::max(0, c.count)), 0);
    std::vector<std::pair<int, int>> order; // (staff step, member)
    for (int k = 0; k < c.count; ++k) {
        const ArEvent& e = v.events[size_t(c.first + k)];
        if (e.isNote())
            order.push_back({e.step + 7 * e.octave, k});
    }
    std::stable_sort(order.begin(), order.end());
    bool previousNormal = false;
    int previousStep = 0;
    bool any = false;
    for (const auto& o : order) {
        if (any && o.first == previousStep) {
            // the same note twice shares one head
            displaced[size_t(o.second)] = 1;
            continue;
        }
        any = true;
        if (previousNormal && o.first - previousStep == 1) {
            displaced[size_t(o.second)] = 1;
            previousNormal = false;
        } else {
            previousNormal = true;
        }
        previousStep = o.first;
    }
    return displaced;
}

} // namespace

std::vector<VoiceMapEntry> voiceTimeMap(const ArScore& score, int voice)
{
    std::vector<VoiceMapEntry> out;
    if (voice < 0 || size_t(voice) >= score.voices.size())
        return out;
    const ArVoice& v = score.voices[size_t(voice)];
    // a staff drawn at size 0 shows nothing
    for (const ArTag& t : v.tags) {
        if (t.is("staffFormat")) {
            const TagParam* size = t.param("size");
            if (size && size->numeric && size->number == 0.0)
                return out;
            break;
        }
    }
    const int n = int(v.events.size());
    std::vector<char> clustered(size_t(n) + 1, 0);
    std::vector<const ArTag*> tremoloOf(size_t(n) + 1, nullptr);
    {
        std::vector<int> clusterCover(size_t(n) + 1, 0);
        size_t budget = 1000000; // tremolo ranges are few; hostile input gets a bounded walk
        for (const ArTag& t : v.tags) {
            if (!t.isRange)
                continue;
            const int from = std::clamp(t.position, 0, n), to = std::clamp(t.endPosition, from, n);
            if (t.is("cluster")) {
                clusterCover[size_t(from)] += 1;
                clusterCover[size_t(to)] -= 1;
            } else if (t.is("tremolo") && t.param("pitch")) {
                for (int k = from; k < to && budget > 0; ++k, --budget)
                    tremoloOf[size_t(k)] = &t;
            }
        }
        int c = 0;
        for (int k = 0; k < n; ++k) {
            c += clusterCover[size_t(k)];
            clustered[size_t(k)] = c > 0;
        }
    }
    for (size_t i = 0; i < v.events.size();) {
        const ArEvent& e = v.events[i];
        if (e.chord >= 0 && size_t(e.chord) < v.chords.size() && v.chords[size_t(e.chord)].first == int(i)) {
            const ArChord& c = v.chords[size_t(e.chord)];
            std::vector<char> displaced = displacedHeads(v, c);
            // a chord drawn as a cluster is one graphic head
            if (clustered[i]) {
                std::fill(displaced.begin(), displaced.end(), 1);
                for (int k = 0; k < c.count; ++k)
                    if (v.events[i + size_t(k)].type != EventType::Empty) {
                        displaced[size_t(k)] = 0;
                        break;
                    }
            }
            for (int k = 0; k < c.count; ++k) {
                const ArEvent& m = v.events[i + size_t(k)];
                if (m.type != EventType::Empty && !displaced[size_t(k)])
                    out.push_back({int(i) + k, {m.start, m.end()}});
            }
            i += size_t(std::max(1, c.count));
            continue;
        }
        if (e.cue) {
            ++i;
            continue;
        }
        // empty events and rests of no duration draw nothing
        if (e.type == EventType::Note || (e.type == EventType::Rest && !e.duration.isZero())) {
            const ArTag* tremolo = tremoloOf[i];
            if (e.type == EventType::Note && tremolo) {
                // a tremolo between two pitches is drawn as two half-length heads
                const Rational half = e.duration * Rational(1, 2);
                out.push_back({int(i), {e.start, e.start + half}});
                const QString other = tremolo->paramString("pitch").trimmed();
                if (other.startsWith('{')) {
                    int heads = std::max(1, int(other.count(',')) + 1);
                    for (int k = 0; k < heads; ++k)
                        out.push_back({int(i), {e.start + half, e.start + half + e.duration}});
                } else {
                    out.push_back({int(i), {e.start + half, e.end()}});
                }
            } else {
                out.push_back({int(i), {e.start, e.end()}});
            }
        }
        ++i;
    }
    return out;
}

std::vector<WalkItem> walkVoice(const ArScore& score, int voice)
{
    std::vector<WalkItem> out;
    if (voice < 0 || size_t(voice) >= score.voices.size())
        return out;
    const ArVoice& v = score.voices[size_t(voice)];
    const int n = int(v.events.size());
    // For every note: does a tie start at it, and which earlier note is it tied to.
    std::vector<char> tieStarts(size_t(n), 0);
    std::vector<int> tieCover(size_t(n) + 1, 0);
    for (const ArTag& t : v.tags)
        if (t.is("tie") && t.isRange && t.position < n)
            tieStarts[size_t(t.position)] = 1;
    for (const std::pair<int, int>& span : tieSpans(v)) {
        tieCover[size_t(span.first)] += 1;
        tieCover[size_t(std::max(span.first, span.second))] -= 1;
    }
    std::vector<char> tied(size_t(n), 0);
    for (int i = 0, c = 0; i < n; ++i) {
        c += tieCover[size_t(i)];
        tied[size_t(i)] = c > 0;
    }
    // A tied note continues the latest earlier tied note of its pitch that ends where it starts.
    std::vector<char> continuation(size_t(n), 0);
    {
        std::map<std::pair<int, std::pair<int64_t, int64_t>>, int> lastEnding; // (key, end) -> event
        for (int i = 0; i < n; ++i) {
            const ArEvent& e = v.events[size_t(i)];
            if (!e.isNote())
                continue;
            if (tied[size_t(i)]) {
                auto it = lastEnding.find({e.midiKey(), {e.start.num(), e.start.den()}});
                if (it != lastEnding.end() && tied[size_t(it->second)])
                    continuation[size_t(i)] = 1;
            }
            lastEnding[{e.midiKey(), {e.end().num(), e.end().den()}}] = i;
        }
    }
    // The walk visits exactly the entries of the time map, in its order, so that
    // the n-th item and the n-th map entry describe the same head.
    for (const VoiceMapEntry& m : voiceTimeMap(score, voice)) {
        const ArEvent& e = v.events[size_t(m.event)];
        WalkItem w;
        w.event = m.event;
        w.isRest = !e.isNote();
        w.segment = m.segment;
        if (!w.isRest) {
            w.pitchClass = e.pitchClass();
            w.octave = e.octave;
            w.name = e.name;
            w.accidentals = e.accidentals;
            w.tieBefore = tieStarts[size_t(m.event)] != 0;
            w.tiedToPrevious = continuation[size_t(m.event)] != 0;
        }
        out.push_back(w);
    }
    return out;
}

} // namespace gmn
