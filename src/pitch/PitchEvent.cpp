/*
 * Converts between frequencies, equal-tempered notes, MIDI keys and note names, with note 12
 * standing for no note.
 */
#include "pitch/PitchEvent.h"

#include <cmath>

NoteAndOctave frequencyToNote(double frequency)
{
    if (!(frequency > 0))
        return {12, 0};
    // Rounds to the nearest semitone counted from C0; for example, 440 Hz gives trunc(57.5) = 57,
    // which is note 9 (A) in octave 4.
    const double n = std::trunc(std::log10(frequency / 440.0) / std::log10(2.0) * 12.0 + 57.0 + 0.5);
    if (n < 0 || !std::isfinite(n))
        return {12, 0};
    const int key = static_cast<int>(n);
    return {key % 12, key / 12};
}

double noteToFrequency(int note, int octave)
{
    // For A4 the exponent is (9 + 48 + 3) / 12 = 5, and 13.75 * 32 gives 440 Hz.
    const double exponent = note == 12 ? -0.75 : (note + 12.0 * octave + 3.0) / 12.0;
    return 13.75 * std::pow(2.0, exponent);
}

int noteToMidi(int note, int octave)
{
    if (note == 12)
        return 0;
    return note + 12 * octave + 12;
}

const char* noteName(int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "NONE"};
    if (note < 0 || note > 12)
        return "?";
    return names[note];
}
