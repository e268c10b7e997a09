// Music-theory tables and movable-do solfege.
//
// Note names follow GMN: "#" for sharp, "&" for flat. Keys count sharps (positive) or flats
// (negative), -6..6. Scale type 0 is major, 1 is minor (do-based minor: the tonic of a minor
// key is "Do").
#pragma once

#include <QString>

enum class Pitch : int { C = 0,
                         Cs,
                         D,
                         Ds,
                         E,
                         F,
                         Fs,
                         G,
                         Gs,
                         A,
                         As,
                         B,
                         NONE };

namespace music {

constexpr int kPitchClassCount = 12;
constexpr int kMaxKey = 6;

extern const char* const kSharpNoteNames[kPitchClassCount];
extern const char* const kFlatNoteNames[kPitchClassCount];
extern const char* const kMajorTonicSharps[kMaxKey + 1];
extern const char* const kMajorTonicFlats[kMaxKey + 1];
extern const char* const kChromaticSolfege[kPitchClassCount];

// "C", "C#", ... "B", "NONE" for Pitch::NONE, "?" outside the enumeration.
const char* pitchName(int pitch);
inline const char* pitchName(Pitch pitch) { return pitchName(static_cast<int>(pitch)); }

// Position 0..11 of a note name in the sharp or flat table (case ignored), -1 when unknown.
int notePosition(const QString& noteName);

// The syllable of a note name in a key, or nullptr when the key is outside -6..6 or the name is
// not one of the table names (callers show "?" then).
const char* solfegeForNote(int key, int scaleType, const QString& noteName);
// The same for a pitch class 0..11 (named with flats for key < 0, else with sharps); nullptr for
// anything else, including Pitch::NONE.
const char* solfegeForPitch(int key, int scaleType, int pitchClass);

} // namespace music
