// The analysed notes, measures and beats of a score.
#pragma once

#include "notation/Rational.h"
#include "score/Music.h"

#include <QList>
#include <QString>
#include <QVector>

// A time segment in whole notes, as the notation engine reports it.
struct ScoreTimeSegment {
    gmn::Rational start;
    gmn::Rational end;
};

struct NoteInfo {
    Pitch note = Pitch::NONE; // NONE for a rest and for the tied continuation of a note
    int octave = 0;           // GMN octave (1 starts at middle C); 0 for a rest
    struct {
        double start = 0, end = 0;
    } timeSegment; // seconds at the score's tempo
    ScoreTimeSegment guidoTimeSegment;
};

struct BeatInfo {
    int index = 0;       // position within the measure
    double length = 0;   // whole notes
    bool triple = false; // divides into three
    gmn::Rational exactLength;
};

struct MeasureInfo {
    int numerator = 0;
    int denominator = 0;
    QList<int> countingScheme; // 2s and 3s; empty = default grouping
    QList<BeatInfo> beatList;

    gmn::Rational length() const
    {
        return denominator > 0 ? gmn::Rational(numerator, denominator) : gmn::Rational(0);
    }
};

// Seconds of a date at a tempo in quarter notes per minute (a whole note lasts 240 / tempo s).
// A tempo of 0 or less gives 0.
inline double wholeNotesToSeconds(const gmn::Rational& date, int tempo)
{
    return tempo > 0 ? date.toDouble() / (tempo / 240.0) : 0.0;
}

// Beats of one measure from its meter and counting scheme. Compound meters (n/8 with n a multiple
// of 3) get triple beats of three eighths; otherwise one beat per denominator unit. A scheme entry
// 2 or 3 makes one beat of that many base units; other entries make none (and are reported in
// *badEntries when given).
QList<BeatInfo> deriveBeats(int numerator, int denominator, const QList<int>& scheme, int* badEntries = nullptr);

// The counting syllable of an onset `offset` whole notes into a beat starting at `beatStart` of
// length `beatLength`: "1".."n" on the beat, "e", "&", "a", "trip", "let" on its subdivisions,
// the percentage followed by "?" elsewhere.
QString countingSyllable(const BeatInfo& beat, const gmn::Rational& offsetInBeat);
