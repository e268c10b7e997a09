// A score's analysis as plain values, and the plain functions that derive it from the text and
// the parsed score: no painted item, no GUI application.
//
//   text --postProcessGmn--> engine text --(notation engine)--> ArScore
//   engine text --readScoreTags--> ScoreTags (key, tempo, overlays, metronome)
//   ArScore + text + tempo + key --analyseScore--> ScoreModel (notes, measures, syllables, duration)
//
// Log lines name the score ("[id]") and, where the text is at fault, quote it; a ScoreLogContext
// carries both.
#pragma once

#include "notation/ArModel.h"
#include "score/Metronome.h"
#include "score/ScoreTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct ScoreLogContext {
    unsigned long id = 0;
    QString gmn;
};

// The program's custom constructs of a text, as the score reads them.
struct ScoreTags {
    int key = 0;                                  // \key<n>; 0 without one
    std::optional<int> scaleType;                 // \solfege<major|minor>: 0 or 1
    std::optional<int> tempo;                     // \bpm<n>
    bool percussive = false;                      // the word "percussive"
    bool countingOverlay = false;                 // \countingOverlay
    bool solfegeOverlay = false;                  // \solfegeOverlay
    bool metronome = false;                       // a \metronome tag: the metronome sounds under the score
    std::optional<Metronome::Mode> metronomeMode; // its mode, when it names a known one
    bool countIn = false;                         // \countIn
};

// Everything derived from one accepted text.
struct ScoreModel {
    QString gmn;           // the accepted (post-processed) text
    gmn::ArScorePtr score; // its parsed form
    int tempo = 100;       // quarter notes per minute
    int key = 0;
    int scaleType = 0; // 0 major, 1 minor
    QList<NoteInfo> notes;
    QList<MeasureInfo> measures;
    QStringList countingSyllables;
    QStringList solfegeSyllables;
    double duration = 0; // seconds at the tempo
};

// The post-processing of the program's custom constructs (<b> highlighting, percussive scores).
// *percussiveWarning is set when the text has percussive notes but no percussive mode.
QString postProcessGmn(const QString& text, bool* percussiveWarning = nullptr);

// The custom tags of a (post-processed) text; an unknown scale type or metronome mode is a warning.
ScoreTags readScoreTags(const QString& text, const ScoreLogContext& log = {});

// One entry per event of the first voice: pitch and octave where it sounds, times in seconds at
// `tempo` and in whole notes.
QList<NoteInfo> analyseNotes(const gmn::ArScore& score, int tempo, const ScoreLogContext& log = {});

// Seconds of the whole score at `tempo`.
double scoreDurationSeconds(const gmn::ArScore& score, int tempo);

// The measures of a text (meters, counting schemes and bars); empty when a meter is not valid.
QList<MeasureInfo> analyseMeasures(const QString& gmn, const ScoreLogContext& log = {});

// The counting syllable of every note ("" for rests, tied continuations and the later notes of a
// chord); stops at the first note outside the measures.
QStringList countingSyllablesOf(const QList<NoteInfo>& notes, const QList<MeasureInfo>& measures,
                                const ScoreLogContext& log = {});

// The solfege syllable of every note in the key and scale ("" for rests, "?" outside the keys).
QStringList solfegeSyllablesOf(const QList<NoteInfo>& notes, int key, int scaleType);

// The whole analysis of an accepted text: notes and duration always; measures when there are
// notes; counting syllables when there are measures too; solfege syllables when there are notes.
ScoreModel analyseScore(const QString& gmn, const gmn::ArScorePtr& score, int tempo, int key, int scaleType,
                        const ScoreLogContext& log = {});
