// Grades the learner's imitation of one score note by note, as the note events arrive: matches
// each event to an expected note, grades its timing (rhythm mode) or its pitch (pitch mode),
// colours the note in a copy of the score's GMN text and announces the grade. At the end every
// expected note that got no input is graded as skipped. One per question engine.
#pragma once

#include "exercise/GradedGmn.h"
#include "score/Music.h"
#include "score/ScoreTypes.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <limits>

class Score;

class Evaluator : public QObject {
    Q_OBJECT
public:
    enum accuracy_e {
        NONE = 0,
        PERFECT = 1,
        EARLY = 2,
        LATE = 3,
        VERY_EARLY = 4,
        VERY_LATE = 5,
        LOW = 6,
        HIGH = 7,
        VERY_LOW = 8,
        VERY_HIGH = 9,
        WRONG = 10,
        NEUTRAL = 11,
        PLACEHOLDER = 12
    };
    Q_ENUM(accuracy_e)

    enum Mode { ModeRhythm = 0,
                ModePitch = 1 };

    struct EvaluationEntry {
        accuracy_e rhythmAccuracy = NONE;
        accuracy_e pitchAccuracy = NONE;
        bool evaluated = false; // graded, or a rest
        bool skipped = false;   // graded at the end without any input
        // Seconds the input came after (+) or before (-) the note's written onset; NaN without
        // input. The rhythm grade is made from exactly this value.
        double timingOffset = std::numeric_limits<double>::quiet_NaN();
    };

    // Takes the notes of `score` (not owned) as they are now.
    explicit Evaluator(Score* score, QObject* parent = nullptr);

    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    void setRhythmThresholds(double perfect, double slight, double severe);
    void setPitchThresholds(int perfect, int slight, int severe);
    double rhythmPerfect() const { return m_rhythmPerfect; }
    double rhythmSlight() const { return m_rhythmSlight; }
    double rhythmSevere() const { return m_rhythmSevere; }

    // Takes the score's notes again when its text changed since they were taken; true then.
    // Grades are forgotten either way.
    bool reload();

    // One note event: `octave` in scientific numbering (middle C starts octave 4), `offset` in
    // seconds from the moment the first note is expected. True when the evaluation is finished.
    bool evaluate(Pitch note, int octave, double offset);
    void reset();
    // Grades every entry in [from, to) that has none as skipped.
    void processUnevaluated(int from, int to);
    void processUnevaluated() { processUnevaluated(0, m_noteInfoList.size()); }
    // Mean weight of the grades of the current mode over the notes (rests excluded); 0 without notes.
    double score() const;
    // The answer's GMN text with every graded note coloured.
    QString gmnCode() const { return m_graded.text(); }

    // Building blocks, exposed for tests.
    int matchIndex(double offset) const;
    accuracy_e getRhythmAccuracy(int index, double offset) const;
    accuracy_e getPitchAccuracy(int index, Pitch note, int octave, double offset);
    static double weight(accuracy_e accuracy);

    const QList<NoteInfo>& noteInfoList() const { return m_noteInfoList; }
    const QList<EvaluationEntry>& evaluationList() const { return m_evaluationList; }
    int lastIndex() const { return m_lastIndex; }

signals:
    void inputEvaluated(int index, Evaluator::EvaluationEntry entry);

private:
    void takeScore();
    // Index of the first note (not a rest or tied continuation) after `after`; -1 when none.
    int nextNote(int after) const;
    void colourRhythm(int index, accuracy_e accuracy);

    QPointer<Score> mp_score;
    QString m_scoreText; // the text the notes were taken from
    int m_mode = ModeRhythm;
    QList<NoteInfo> m_noteInfoList;
    QList<EvaluationEntry> m_evaluationList;
    double m_rhythmPerfect = 0.075;
    double m_rhythmSlight = 0.15;
    double m_rhythmSevere = 0.25;
    int m_pitchPerfect = 0;
    int m_pitchSlight = 2;
    int m_pitchSevere = 4;
    int m_lastIndex = -1;
    GradedGmn m_graded;
};

Q_DECLARE_METATYPE(Evaluator::EvaluationEntry)
