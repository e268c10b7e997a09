#pragma once
// Time queries on the abstract representation.
#include "notation/ArModel.h"

#include <vector>

namespace gmn {

struct TimeSegment {
    Rational start;
    Rational end;
};

// Duration of the whole score in whole notes (longest voice).
Rational scoreDuration(const ArScore& score);

// The graphical events of a voice (0-based voice index) in drawing order, each
// with its time segment: notes (each chord note separately) and rests. This is
// the time half of a voice map; the layout adds the rectangles in the same order.
// Chord notes whose heads sit beside the stem (the upper note of a second) share
// the entry of their neighbour; a cluster is one entry; cue notes, empty events
// and rests of no length have none; a note under \tremolo<pitch=...> has two or
// more entries (its own half-length head and the other pitch), all with its index.
struct VoiceMapEntry {
    int event = -1; // index into ArVoice::events
    TimeSegment segment;
};
std::vector<VoiceMapEntry> voiceTimeMap(const ArScore& score, int voice);

// Walk over the notes and rests of a voice (0-based), with tie information, for
// the score browser: one item per entry of voiceTimeMap, in the same order.
struct WalkItem {
    int event = -1; // index into ArVoice::events
    bool isRest = false;
    int pitchClass = 0; // 0..11, c=0, accidentals applied (0 for rests)
    int octave = 0;     // GMN octave (0 for rests)
    QString name;       // note name as written
    int accidentals = 0;
    TimeSegment segment;
    bool tieBefore = false;      // a tie (range or begin) starts at this note
    bool tiedToPrevious = false; // tied continuation of an earlier note of the same pitch (sounds no new note)
};
std::vector<WalkItem> walkVoice(const ArScore& score, int voice);

} // namespace gmn
