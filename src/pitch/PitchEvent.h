// Records and note helpers shared by the whole detection pipeline.
#pragma once

#include <string>

// One note: an expected note of a question, a raw pitch estimate or a detected note.
struct PitchEvent {
    double frequency = -1; // Hz, -1 when absent
    int note = 12;         // pitch class 0 (C) .. 11 (B); 12 is no note
    int octave = -1;       // scientific octave (A 440 Hz is octave 4)
    double time = -1;      // seconds from the start of the capture
    double duration = 0;   // seconds; 0 until measured
};

// A detected onset and the note a heuristic tied to it (note 12 while free).
struct OnsetEvent {
    double time = 0;
    PitchEvent pitchEvent;
};

struct NoteAndOctave {
    int note;
    int octave;
};

// Nearest equal-tempered note of a frequency; no note (12, octave 0) for f <= 0 or below C0.
NoteAndOctave frequencyToNote(double frequency);
// Frequency of a note; note 12 gives 13.75 * 2^-0.75 whatever the octave.
double noteToFrequency(int note, int octave);
// MIDI key (middle C = 60), 0 for no note.
int noteToMidi(int note, int octave);
inline int noteToMidi(const PitchEvent& e) { return noteToMidi(e.note, e.octave); }
// "C" .. "B", "NONE" for 12; "?" outside 0..12.
const char* noteName(int note);
