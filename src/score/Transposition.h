// Moving a melody into the learner's voice.
//
// A voice range is the span of MIDI keys the learner sings comfortably (middle C = 60). A sung
// melody is moved by whole octaves when that brings every note into the range; otherwise to the
// nearest key in which every note fits; when the melody is wider than the range, to the key that
// leaves the fewest notes outside. The transposed GMN keeps every interval: the notes are
// spelled from the new key signature (letters move with the tonic; a score without one is read in
// the major key most of its notes belong to), the \key tags follow, and a
// treble or bass clef is swapped for the other when the melody moves far enough to need it.
#pragma once

#include <QString>
#include <vector>

namespace music {

struct VoiceRange {
    int low = 0;  // lowest comfortable MIDI key; 0 = not measured
    int high = 0; // highest
    bool measured() const { return low > 0 && high > low; }
};

// The MIDI keys of every note of a GMN text (all voices, chord members, grace notes; a note the
// engine splits at a bar line counts once). Empty for an empty or unreadable text.
std::vector<int> gmnMidiKeys(const QString& gmn);

// The shift in semitones that suits `keys` to `range`, by this order of preference: the fewest
// notes outside the range, the fewest semitones outside it, the smallest change of key (distance
// to a whole number of octaves), the smallest shift. So an octave that fits wins over any other
// key, and no shift is made when the melody already fits. 0 for no keys or no measured range.
int voiceShift(const std::vector<int>& keys, const VoiceRange& range);

// The key signature (-6..6) that fits the most notes of `gmn` as written (a note fits when the
// signature gives its letter the accidental it is written with); with a tie the one with the
// fewest accidentals, sharps first. 0 for an empty or unreadable text.
int likelyKey(const QString& gmn);

// The key signature (sharps positive, flats negative, -6..6) of a major key `key` moved by
// `semitones`: the one with the fewest accidentals; six of them are written as `key`'s kind.
int transposedKey(int key, int semitones);

// The clef a one-voice score is written in after moving it by `semitones`: a treble clef (or
// none) becomes a bass clef when the moved notes lie below A3 on average, a bass clef a treble
// clef above E4; Written when the score has another clef or no notes.
enum class Clef { Written,
                  Treble,
                  Bass };
Clef movedClef(const QString& gmn, int semitones);

// `gmn` moved by `semitones` (see the top of this file), in movedClef's clef, or in `clef`
// (Written keeps the clef as written): scores shown together, such as a question and its
// answer, take the clef of one of them. A text the engine cannot read, a percussive score and a
// shift of 0 come back unchanged.
QString transposeGmn(const QString& gmn, int semitones);
QString transposeGmn(const QString& gmn, int semitones, Clef clef);

// Both at once: `gmn` moved into `range` (unchanged without a measured range); *shift (when not
// null) receives the semitones applied.
QString fitGmnToVoice(const QString& gmn, const VoiceRange& range, int* shift = nullptr);

// "E2" style name of a MIDI key (sharps), empty for keys outside 1..127.
QString midiKeyName(int key);

} // namespace music
