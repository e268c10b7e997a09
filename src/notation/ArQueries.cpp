#include "notation/ArQueries.h"

#include <algorithm>

namespace gmn {

Rational scoreDuration(const ArScore& score)
{
    return score.duration;
}

std::vector<VoiceMapEntry> voiceTimeMap(const ArScore& score, int voice)
{
    std::vector<VoiceMapEntry> out;
    if (voice < 0 || size_t(voice) >= score.voices.size())
        return out;
    const ArVoice& v = score.voices[size_t(voice)];
    for (size_t i = 0; i < v.events.size(); ++i) {
        const ArEvent& e = v.events[i];
        if (e.type == EventType::Empty)
            continue;
        out.push_back({ int(i), { e.start, e.end() } });
    }
    return out;
}

std::vector<WalkItem> walkVoice(const ArScore& score, int voice)
{
    std::vector<WalkItem> out;
    if (voice < 0 || size_t(voice) >= score.voices.size())
        return out;
    const ArVoice& v = score.voices[size_t(voice)];
    std::vector<char> tieStarts(v.events.size() + 1, 0);
    for (const ArTag& t : v.tags)
        if (t.is("tie") && t.isRange && t.position < int(tieStarts.size()))
            tieStarts[size_t(t.position)] = 1;
    const ArEvent* previousNote = nullptr;
    bool tieOpen = false;
    for (size_t i = 0; i < v.events.size(); ++i) {
        const ArEvent& e = v.events[i];
        if (e.type == EventType::Empty)
            continue;
        WalkItem w;
        w.event = int(i);
        w.isRest = e.isRest();
        w.segment = { e.start, e.end() };
        if (tieStarts[i])
            tieOpen = true;
        if (!w.isRest) {
            w.pitchClass = e.pitchClass();
            w.octave = e.octave;
            w.name = e.name;
            w.accidentals = e.accidentals;
            w.tieBefore = tieStarts[i] != 0;
            // A tie joins consecutive notes of the same pitch inside one tie range.
            bool inTie = false;
            for (const ArTag& t : v.tags)
                if (t.is("tie") && t.isRange && int(i) > t.position && int(i) < t.endPosition)
                    inTie = true;
            w.tiedToPrevious = inTie && previousNote && previousNote->midiKey() == e.midiKey()
                && previousNote->end() == e.start;
            previousNote = &e;
        }
        Q_UNUSED(tieOpen);
        out.push_back(w);
    }
    return out;
}

} // namespace gmn
