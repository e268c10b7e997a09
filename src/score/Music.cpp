/*
 * Music-theory lookups for note names and movable-do solfege. Key signatures are counts of sharps
 * (positive) or flats (negative), tonics come from per-signature tables, and note names are
 * written with "&" for flat. A syllable is the chromatic syllable for the semitones between a note
 * and the tonic of the major key or its relative minor.
 */
#include "score/Music.h"

#include "debug/Debugging.h"

TW_LOG_CHANNEL("score-music");

namespace music {

const char* const kSharpNoteNames[kPitchClassCount] = {"c", "c#", "d", "d#", "e", "f",
                                                       "f#", "g", "g#", "a", "a#", "b"};
const char* const kFlatNoteNames[kPitchClassCount] = {"c", "d&", "d", "e&", "e", "f",
                                                      "g&", "g", "a&", "a", "b&", "b"};
// Indexed by the number of sharps (or, in the flats table, of flats) from 0 to kMaxKey.
const char* const kMajorTonicSharps[kMaxKey + 1] = {"c", "g", "d", "a", "e", "b", "f#"};
const char* const kMajorTonicFlats[kMaxKey + 1] = {"c", "f", "b&", "e&", "a&", "d&", "g&"};
const char* const kChromaticSolfege[kPitchClassCount] = {"Do", "Ra", "Re", "Me", "Mi", "Fa",
                                                         "Se", "Sol", "Le", "La", "Te", "Ti"};

static const char* const kPitchNames[] = {"C", "C#", "D", "D#", "E", "F", "F#",
                                          "G", "G#", "A", "A#", "B", "NONE"};

const char* pitchName(int pitch)
{
    // Accepts indices up to Pitch::NONE, whose name is "NONE"; anything else gives "?".
    if (pitch < 0 || pitch > static_cast<int>(Pitch::NONE))
        return "?";
    return kPitchNames[pitch];
}

int notePosition(const QString& noteName)
{
    for (int i = 0; i < kPitchClassCount; ++i) {
        // Case-insensitive and accepting either spelling, so "D&" and "c#" both give 1; a name in
        // neither table gives -1.
        if (noteName.compare(QLatin1String(kFlatNoteNames[i]), Qt::CaseInsensitive) == 0
            || noteName.compare(QLatin1String(kSharpNoteNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const char* solfegeForNote(int key, int scaleType, const QString& noteName)
{
    if (key < -kMaxKey || key > kMaxKey) {
        logWarn("key %d outside -%d..%d; no syllable", key, kMaxKey, kMaxKey);
        return nullptr;
    }
    const bool flats = key < 0;
    QString tonic = QLatin1String(flats ? kMajorTonicFlats[-key] : kMajorTonicSharps[key]);
    if (scaleType != 0) {
        // Relative minor: a major sixth above the major tonic.
        const int major = notePosition(tonic);
        // Nine semitones up: three flats give tonic e& at 3, so the minor tonic is (3 + 9) % 12 =
        // 0, c.
        const int minor = major >= 0 ? (major + 9) % kPitchClassCount : 8;
        tonic = QLatin1String(flats ? kFlatNoteNames[minor] : kSharpNoteNames[minor]);
    }
    const int tonicPos = notePosition(tonic);
    const int notePos = notePosition(noteName);
    if (tonicPos < 0 || notePos < 0) {
        logWarn("unknown note name \"%s\"; no syllable", qPrintable(noteName));
        return nullptr;
    }
    // The interval wraps into 0..11: g (7) in C minor is 7, "Sol". In E-flat major (tonic 3) it is
    // 4, "Mi".
    int interval = notePos - tonicPos;
    if (interval < 0)
        interval += kPitchClassCount;
    return kChromaticSolfege[interval];
}

const char* solfegeForPitch(int key, int scaleType, int pitchClass)
{
    if (pitchClass < 0 || pitchClass >= kPitchClassCount) {
        logWarn("pitch %d has no note name; no syllable", pitchClass);
        return nullptr;
    }
    // The spelling follows the key's accidentals; notePosition maps either spelling back to the
    // same pitch class.
    const char* name = key < 0 ? kFlatNoteNames[pitchClass] : kSharpNoteNames[pitchClass];
    return solfegeForNote(key, scaleType, QLatin1String(name));
}

} // namespace music
