#pragma once
// Small pure helpers of the layout, exposed for tests.
#include "notation/ArModel.h"

#include <QString>
#include <vector>

namespace gmn {
namespace layout {

// A clef as written in \clef<"...">: its sign, the staff line it sits on (1 = bottom)
// and an octave shift (-8 / +8 / +15 ...); "none" is an invisible treble clef.
enum class ClefSign { G,
                      F,
                      C,
                      Percussion };
struct Clef {
    ClefSign sign = ClefSign::G;
    int line = 2;
    int octaveShift = 0; // in octaves, +1 for "g+8" (music sounds an octave higher)
    bool visible = true;
};
Clef parseClef(const QString& text);
// Staff position of a note in half spaces above the bottom line (0 = bottom line,
// 8 = top line) under `clef`; `diatonic` = GMN octave * 7 + step (c1 = 7).
int staffPosition(const Clef& clef, int diatonic);

// Key signature in fifths (-7 .. 7) of \key<...>: a number, or a tonic such as
// "G", "Bb", "f#" (lower case = minor). `ok` is false for unreadable keys.
int parseKey(const QString& text, bool* ok = nullptr);
// Staff positions of the accidentals of a key signature under `clef`.
std::vector<int> keySignaturePositions(int fifths, const Clef& clef);

// \meter<"...">: "4/4", "C", "C/", "6/8", "2+2+3/8".
enum class MeterSymbol { Digits,
                         CommonTime,
                         CutTime };
struct Meter {
    bool valid = false;
    QString text;
    std::vector<int> numerators; // the additive parts ("2+2+3" -> 2,2,3)
    int denominator = 4;
    MeterSymbol symbol = MeterSymbol::Digits;
    Rational measureLength() const;
    // Beam groups of one measure, in whole notes.
    std::vector<Rational> beatGroups() const;
};
Meter parseMeter(const QString& text);

// Space after a note of duration `d` when the shortest duration around is
// `shortest`, in staff spaces.
double durationSpace(const Rational& d, const Rational& shortest);

} // namespace layout
} // namespace gmn
